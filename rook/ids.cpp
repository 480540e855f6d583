/*
 * Judges ids and text and words the reason for a refusal. text_problem and printable step through
 * bytes in the same way, but the first stops at the first bad byte, while the second escapes it
 * and goes on. require_valid_id joins the two, so that its error stays on one line.
 */
#include "rook/ids.hpp"

#include <algorithm>
#include <cstdio>

#include "base/utf8.hpp"
#include "rook/error.hpp"

namespace rook {

namespace {

// Takes unsigned char because bytes from 0x80 up would be negative in a signed char and count as
// controls.
bool is_control(unsigned char c) { return c < 0x20 || c == 0x7F; }

std::string hex_byte(unsigned char c) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02x", c);
    return text;
}

}  // namespace

std::optional<std::string> text_problem(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        const auto c = static_cast<unsigned char>(text[at]);
        if (is_control(c)) {
            return "contains a control character (" + hex_byte(c) + ")";
        }
        const std::size_t length = base::valid_utf8_prefix(text.substr(at));
        if (length == 0) {
            return "is not valid UTF-8 (byte " + hex_byte(c) + ")";
        }
        at += length;
    }
    return std::nullopt;
}

std::optional<std::string> id_problem(std::string_view id) {
    if (id.empty()) {
        return "the id is empty";
    }
    if (id == "." || id == "..") {
        return "\"" + std::string(id) + "\" is not a perch id";
    }
    if (id.find('/') != std::string_view::npos) {
        return "the id contains '/'";
    }
    if (auto problem = text_problem(id)) {
        return "the id " + *problem;
    }
    // Comes last, so an overlong id with a line feed is reported for the line feed. The limit
    // counts bytes, not characters.
    if (id.size() > kMaxIdLength) {
        return "the id is longer than " + std::to_string(kMaxIdLength) + " bytes";
    }
    return std::nullopt;
}

void require_valid_id(std::string_view id, std::string_view role) {
    if (auto problem = id_problem(id)) {
        throw Error("invalid " + std::string(role) + " id '" + printable(id) + "': " + *problem);
    }
}

std::string printable(std::string_view text) {
    std::string shown;
    for (std::size_t at = 0; at < text.size();) {
        const auto c = static_cast<unsigned char>(text[at]);
        // Zero sends control bytes and invalid UTF-8 down the same path, which escapes one byte
        // and tries again at the next.
        const std::size_t length = is_control(c) ? 0 : base::valid_utf8_prefix(text.substr(at));
        if (length > 0) {
            shown += text.substr(at, length);
            at += length;
            continue;
        }
        switch (c) {
            case '\n': shown += "\\n"; break;
            case '\t': shown += "\\t"; break;
            case '\r': shown += "\\r"; break;
            default: shown += "\\x" + hex_byte(c).substr(2);
        }
        ++at;
    }
    return shown;
}

bool is_worker(std::string_view id, std::string_view state) {
    if (state == "working") {
        return true;
    }
    // The last marker decides: a-w1-w2 leaves "2" and is a worker, a-w1-main leaves "1-main" and
    // is not.
    auto marker = id.rfind("-w");
    if (marker == std::string_view::npos) {
        return false;
    }
    auto digits = id.substr(marker + 2);
    // all_of is true for an empty range, so a bare "a-w" would count as a worker without this
    // check.
    if (digits.empty()) {
        return false;
    }
    return std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace rook
