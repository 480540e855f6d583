/*
 * Writes bytes for a shell to read back and for a person to look at. The shell forms go byte by
 * byte, as quoting turns on single bytes, while the forms for a person use walk_characters, which
 * splits the input into UTF-8 characters and parts what shows from what must be escaped.
 * shown_word joins the two: it asks the walk whether a word hides anything and picks its quoting
 * by the answer.
 */
#include "harness/text/shell_text.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "base/utf8.hpp"

namespace harness {
namespace {

bool is_printable_ascii(unsigned char byte) { return byte >= 0x20 && byte < 0x7F; }

std::string hex_escape(unsigned char byte) {
    char text[8];
    std::snprintf(text, sizeof text, "\\x%02X", static_cast<unsigned>(byte));
    return text;
}

std::string octal_escape(unsigned char byte) {
    char text[8];
    std::snprintf(text, sizeof text, "\\%03o", static_cast<unsigned>(byte));
    return text;
}

// Characters a terminal shows as nothing, or that reorder the text around
// them: a person could not tell from the screen that they are there.
bool hidden_character(std::uint32_t c) {
    return c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0) || c == 0xAD ||
           (c >= 0x200B && c <= 0x200F) || (c >= 0x2028 && c <= 0x202E) ||
           (c >= 0x2060 && c <= 0x206F) || c == 0xFEFF || (c >= 0xFFF9 && c <= 0xFFFB) ||
           c == 0xFFFE || c == 0xFFFF;
}

// Walks `bytes` and hands each shown character to `shown`, or each byte of
// what must be escaped to `escaped`.
template <class Shown, class Escaped>
void walk_characters(std::string_view bytes, Shown shown, Escaped escaped) {
    std::size_t at = 0;
    while (at < bytes.size()) {
        const std::size_t length = base::valid_utf8_prefix(bytes.substr(at));
        if (length == 0) {
            // No valid character begins here, so this one byte is escaped and the walk tries again
            // at the next: a cut-off E2 82 before a space gives two escapes, and the space still
            // shows.
            escaped(static_cast<unsigned char>(bytes[at]));
            ++at;
            continue;
        }
        const std::string_view character = bytes.substr(at, length);
        if (hidden_character(base::code_point_of(character))) {
            for (const char byte : character) {
                escaped(static_cast<unsigned char>(byte));
            }
        } else {
            shown(character);
        }
        at += length;
    }
}

}  // namespace

std::string quoted_for_shell(std::string_view bytes) {
    std::string quoted = "'";
    for (const char c : bytes) {
        if (c == '\'') {
            // Nothing can be escaped inside single quotes, so they are closed, an escaped quote is
            // added and they open again: it's becomes 'it'\''s'.
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    return quoted + "'";
}

std::string printf_format(std::string_view bytes) { return "'" + printf_escaped(bytes) + "'"; }

std::string printf_escaped(std::string_view bytes) {
    std::string format;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '%') {
            format += "%%";
        } else if (is_printable_ascii(byte) && c != '\'' && c != '\\') {
            format += c;
        } else {
            // Always three digits, the most that printf reads, so that a digit after the byte
            // stays separate: byte 1 before the character 2 gives \0012, where \12 would print a
            // line feed.
            format += octal_escape(byte);
        }
    }
    return format;
}

bool printable_ascii(std::string_view bytes) {
    return std::all_of(bytes.begin(), bytes.end(),
                       [](char c) { return is_printable_ascii(static_cast<unsigned char>(c)); });
}

namespace {

std::string visible(std::string_view bytes, bool keep_line_feeds) {
    std::string text;
    text.reserve(bytes.size());
    walk_characters(
        bytes,
        [&](std::string_view character) {
            if (character == "\\") {
                // Doubled so that a typed \x1B, shown as \\x1B, differs from a real ESC byte,
                // shown as \x1B.
                text += "\\\\";
            } else {
                text.append(character);
            }
        },
        [&](unsigned char byte) {
            // A line feed counts as a hidden character, so it arrives here and not in the callback
            // above.
            if (byte == '\n' && keep_line_feeds) {
                text += '\n';
            } else {
                text += hex_escape(byte);
            }
        });
    return text;
}

}  // namespace

std::string visible_text(std::string_view bytes) { return visible(bytes, true); }

std::string visible_line(std::string_view bytes) { return visible(bytes, false); }

std::string shown_word(std::string_view bytes) {
    constexpr std::string_view kPlain =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-.,/:=@%+";
    // An empty word must not stay bare, or it would vanish from the command line; it falls through
    // and becomes ''.
    if (!bytes.empty() && bytes.find_first_not_of(kPlain) == std::string_view::npos) {
        return std::string(bytes);
    }
    bool hidden = false;
    walk_characters(
        bytes, [](std::string_view) {}, [&](unsigned char) { hidden = true; });
    if (!hidden) {
        return quoted_for_shell(bytes);
    }
    std::string word = "$'";
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\'' || c == '\\') {
            word += '\\';
            word += c;
        } else if (is_printable_ascii(byte)) {
            word += c;
        } else {
            // Bash reads at most two hex digits after \x, so a line feed before the letter b is
            // safely \x0Ab. Characters beyond ASCII are escaped here as well, even those that
            // would show.
            word += hex_escape(byte);
        }
    }
    return word + "'";
}

}  // namespace harness
