/*
 * Repairs the bytes to valid UTF-8 first and then escapes byte by byte, which is enough because
 * the characters JSON wants escaped are single ASCII bytes.
 */
#include "harness/text/json_text.hpp"

#include <cstdio>

#include "base/utf8.hpp"

namespace harness {

std::string json_string(std::string_view bytes) {
    const std::string text = base::decode_utf8_lossy(bytes);
    std::string out = "\"";
    out.reserve(text.size() + 2);
    for (const char c : text) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                // Where char is signed, a byte of a multi-byte character is negative and would
                // pass for a control character without the cast.
                if (static_cast<unsigned char>(c) < 0x20) {
                    char escape[8];
                    std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c));
                    out += escape;
                } else {
                    out += c;
                }
        }
    }
    return out + "\"";
}

}  // namespace harness
