#include "rook/ids.hpp"

#include <algorithm>
#include <cstdio>

#include "rook/error.hpp"

namespace rook {

namespace {

// Length of the well-formed UTF-8 sequence that starts `text` (1 for ASCII),
// or 0 when none does: no overlong forms, surrogates or code points beyond
// U+10FFFF.
std::size_t utf8_sequence_length(std::string_view text) {
    auto byte = [text](std::size_t at) { return static_cast<unsigned char>(text[at]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) return 1;
    std::size_t length = 0;
    unsigned char second_min = 0x80;
    unsigned char second_max = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) second_min = 0xA0;  // overlong
        if (lead == 0xED) second_max = 0x9F;  // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) second_min = 0x90;  // overlong
        if (lead == 0xF4) second_max = 0x8F;  // beyond U+10FFFF
    } else {
        return 0;
    }
    if (text.size() < length || byte(1) < second_min || byte(1) > second_max) return 0;
    for (std::size_t at = 2; at < length; ++at) {
        if ((byte(at) & 0xC0) != 0x80) return 0;
    }
    return length;
}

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
        if (is_control(c)) return "contains a control character (" + hex_byte(c) + ")";
        const std::size_t length = utf8_sequence_length(text.substr(at));
        if (length == 0) return "is not valid UTF-8 (byte " + hex_byte(c) + ")";
        at += length;
    }
    return std::nullopt;
}

std::optional<std::string> id_problem(std::string_view id) {
    if (id.empty()) return "the id is empty";
    if (id == "." || id == "..") return "\"" + std::string(id) + "\" is not a perch id";
    if (id.find('/') != std::string_view::npos) return "the id contains '/'";
    if (auto problem = text_problem(id)) return "the id " + *problem;
    if (id.size() > max_id_length) {
        return "the id is longer than " + std::to_string(max_id_length) + " bytes";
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
        const std::size_t length = is_control(c) ? 0 : utf8_sequence_length(text.substr(at));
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
    if (state == "working") return true;
    auto marker = id.rfind("-w");
    if (marker == std::string_view::npos) return false;
    auto digits = id.substr(marker + 2);
    if (digits.empty()) return false;
    return std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace rook
