/*
 * Escapes text for GitHub's workflow commands and for Markdown table cells, where line breaks and
 * delimiters in the text would otherwise end the command, property or cell early.
 */
#include "harness/text/github_text.hpp"

namespace harness {

std::string workflow_data(std::string_view text) {
    std::string escaped;
    escaped.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            // Escaped as well so that a literal "%0A" in the text becomes "%250A" and is not read
            // back as a line break.
            case '%': escaped += "%25"; break;
            case '\r': escaped += "%0D"; break;
            case '\n': escaped += "%0A"; break;
            default: escaped += c;
        }
    }
    return escaped;
}

std::string workflow_property(std::string_view text) {
    std::string escaped;
    escaped.reserve(text.size());
    // Works on already escaped text and leaves '%' alone, so nothing is escaped twice: "a:b%"
    // becomes "a%3Ab%25".
    for (const char c : workflow_data(text)) {
        switch (c) {
            case ':': escaped += "%3A"; break;
            case ',': escaped += "%2C"; break;
            default: escaped += c;
        }
    }
    return escaped;
}

std::string markdown_cell(std::string_view text) {
    std::string escaped;
    escaped.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        switch (c) {
            case '|': escaped += "\\|"; break;
            case '\\': escaped += "\\\\"; break;
            case '\r':
                // A CR LF pair counts as one line break and gives a single <br>.
                if (i + 1 < text.size() && text[i + 1] == '\n') {
                    ++i;
                }
                escaped += "<br>";
                break;
            case '\n': escaped += "<br>"; break;
            default: escaped += c;
        }
    }
    return escaped;
}

}  // namespace harness
