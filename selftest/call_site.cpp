/*
 * Turns a line and column into an offset in the source text, reads the callee's name backwards
 * from there, then scans forwards to the matching parenthesis while collecting string literals.
 * Literals and line comments are stepped over whole, so parentheses inside them do not count.
 * Failures come back as an error text with no call.
 */
#include "selftest/call_site.hpp"

#include <cctype>

namespace selftest {

namespace {

// The colon keeps a qualified name such as "a::b" whole, while "x.run" yields just "run". The cast
// is needed because isalnum is undefined for negative values.
bool is_name_char(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == ':';
}

// Reads an ordinary literal that starts at `at` (the opening quote); returns
// the position after its closing quote.
std::size_t read_literal(std::string_view source, std::size_t at, char quote,
                         std::string& contents) {
    std::size_t i = at + 1;
    while (i < source.size() && source[i] != quote) {
        // A backslash takes the next character with it, so an escaped quote does not end the
        // literal.
        if (source[i] == '\\' && i + 1 < source.size()) {
            const char next = source[i + 1];
            contents.push_back(next == 'n' ? '\n' : next == 't' ? '\t' : next);
            i += 2;
        } else {
            contents.push_back(source[i++]);
        }
    }
    // For an unclosed literal this is one past the source's size, which ends the caller's scan.
    return i + 1;
}

// Reads R"delim(...)delim" whose quote stands at `at`.
std::size_t read_raw_literal(std::string_view source, std::size_t at, std::string& contents) {
    const auto open = source.find('(', at);
    if (open == std::string_view::npos) {
        return source.size();
    }
    // The delimiter is part of the closing text: in R"x(a)"b)x" the inner )" does not end the
    // literal.
    const std::string closing = ")" + std::string(source.substr(at + 1, open - at - 1)) + "\"";
    const auto close = source.find(closing, open + 1);
    if (close == std::string_view::npos) {
        return source.size();
    }
    contents.assign(source.substr(open + 1, close - open - 1));
    return close + closing.size();
}

}  // namespace

ParsedCall call_at(std::string_view source, unsigned line, unsigned column) {
    if (line == 0 || column == 0) {
        return {std::nullopt, "lines and columns count from 1"};
    }
    std::size_t line_start = 0;
    for (unsigned n = 1; n < line; ++n) {
        line_start = source.find('\n', line_start);
        if (line_start == std::string_view::npos) {
            return {std::nullopt, "the source has no line " + std::to_string(line)};
        }
        ++line_start;
    }
    // The last line may lack a line feed; find then gives npos and the source's size is taken.
    const auto line_end = std::min(source.find('\n', line_start), source.size());
    const std::size_t at = line_start + column - 1;
    if (at >= line_end || source[at] != '(') {
        return {std::nullopt, "column " + std::to_string(column) + " of line " +
                                  std::to_string(line) +
                                  " is not the opening parenthesis of a call: " +
                                  std::string(source.substr(line_start, line_end - line_start))};
    }
    std::size_t name_start = at;
    while (name_start > line_start && is_name_char(source[name_start - 1])) {
        --name_start;
    }
    CallSite call;
    call.callee = std::string(source.substr(name_start, at - name_start));
    // A space before the parenthesis, as in "f (x)", also ends up here.
    if (call.callee.empty()) {
        return {std::nullopt, "no name before the parenthesis at line " + std::to_string(line)};
    }

    int depth = 0;
    // Starting on the parenthesis itself brings the depth to 1 first. For f(g(1), "a") it runs 1,
    // 2, 1, 0, and literals inside nested calls are collected too.
    for (std::size_t i = at; i < source.size();) {
        const char c = source[i];
        if (c == '"') {
            std::string contents;
            i = (i > 0 && source[i - 1] == 'R') ? read_raw_literal(source, i, contents)
                                                : read_literal(source, i, '"', contents);
            call.literals.push_back(std::move(contents));
        } else if (c == '\'') {
            // Without this step, a character such as ')' or '"' would upset the count or open a
            // false string.
            std::string ignored;
            i = read_literal(source, i, '\'', ignored);
        } else if (c == '/' && i + 1 < source.size() && source[i + 1] == '/') {
            // With no further line feed this is npos, which ends the loop.
            i = source.find('\n', i);
        } else {
            if (c == '(') {
                ++depth;
            }
            if (c == ')' && --depth == 0) {
                return {call, ""};
            }
            ++i;
        }
    }
    return {std::nullopt, "the call at line " + std::to_string(line) + " is never closed"};
}

}  // namespace selftest
