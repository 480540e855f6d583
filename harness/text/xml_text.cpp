/*
 * Both public functions share one walk over the input and differ in what they do with a character
 * that XML allows: the attribute form replaces markup and line characters with references, the
 * CDATA form copies them. The walk takes one UTF-8 character at a time and writes the escapes
 * itself, so the callbacks never see a forbidden character. CDATA splitting comes last, on text
 * that is already escaped.
 */
#include "harness/text/xml_text.hpp"

#include <cstdint>
#include <cstdio>

#include "base/utf8.hpp"

namespace harness {
namespace {

bool allowed_in_xml(std::uint32_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
           (c >= 0xE000 && c <= 0xFFFD) || c >= 0x10000;
}

std::string byte_escape(unsigned char byte) {
    char text[8];
    std::snprintf(text, sizeof text, "\\x%02X", static_cast<unsigned>(byte));
    return text;
}

// Code points from U+10000 up are all allowed, so what arrives here fits in four digits.
std::string code_point_escape(std::uint32_t c) {
    char text[16];
    std::snprintf(text, sizeof text, "\\u%04X", static_cast<unsigned>(c));
    return text;
}

// Walks `bytes`, handing each valid character that XML allows to `emit` and
// appending a visible escape for everything else.
template <class Emit>
std::string fit_for_xml(std::string_view bytes, Emit emit) {
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 8);
    std::size_t at = 0;
    while (at < bytes.size()) {
        const std::size_t length = base::valid_utf8_prefix(bytes.substr(at));
        if (length == 0) {
            out += byte_escape(static_cast<unsigned char>(bytes[at]));
            // Skip one byte only, so the next may start a valid character: in E2 82 20 the first
            // two bytes are escaped one by one and the space is kept.
            ++at;
            continue;
        }
        const std::string_view character = bytes.substr(at, length);
        const std::uint32_t code_point = base::code_point_of(character);
        if (allowed_in_xml(code_point)) {
            emit(out, character);
        } else if (code_point < 0x80) {
            out += byte_escape(static_cast<unsigned char>(code_point));
        } else {
            out += code_point_escape(code_point);
        }
        at += length;
    }
    return out;
}

}  // namespace

std::string xml_attribute(std::string_view bytes) {
    return fit_for_xml(bytes, [](std::string& out, std::string_view character) {
        switch (character.front()) {
            case '&': out += "&amp;"; return;
            case '<': out += "&lt;"; return;
            case '>': out += "&gt;"; return;
            case '"': out += "&quot;"; return;
            case '\'': out += "&apos;"; return;
            case '\t': out += "&#9;"; return;
            case '\n': out += "&#10;"; return;
            case '\r': out += "&#13;"; return;
            default: out.append(character);
        }
    });
}

std::string xml_cdata(std::string_view bytes) {
    const std::string text = fit_for_xml(
        bytes, [](std::string& out, std::string_view character) { out.append(character); });
    std::string section = "<![CDATA[";
    std::size_t from = 0;
    for (std::size_t end = text.find("]]>"); end != std::string::npos;
         end = text.find("]]>", from)) {
        // Copies up to and including "]]" and resumes at ">". For "a]]>b", end is 1, so "a]]" is
        // copied, from becomes 3, and ">b" goes into the next section.
        section.append(text, from, end + 2 - from);
        section += "]]><![CDATA[";
        from = end + 2;
    }
    section.append(text, from);
    return section + "]]>";
}

}  // namespace harness
