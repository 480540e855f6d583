#include "rook/json.hpp"

#include <charconv>
#include <cstdio>

namespace rook::json {

namespace {

void append_escaped(std::string& out, std::string_view text) {
    out += '"';
    for (unsigned char c : text) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20) {
                    char buffer[8];
                    std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
                    out += buffer;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    out += '"';
}

void append_value(std::string& out, const Value& value) {
    if (const auto* s = std::get_if<std::string>(&value)) {
        append_escaped(out, *s);
    } else if (const auto* i = std::get_if<std::int64_t>(&value)) {
        out += std::to_string(*i);
    } else if (const auto* b = std::get_if<bool>(&value)) {
        out += *b ? "true" : "false";
    } else if (std::holds_alternative<std::nullptr_t>(value)) {
        out += "null";
    } else {
        const auto& list = std::get<StringList>(value);
        out += '[';
        for (std::size_t n = 0; n < list.size(); ++n) {
            if (n > 0) out += ',';
            append_escaped(out, list[n]);
        }
        out += ']';
    }
}

void append_utf8(std::string& out, std::uint32_t code_point) {
    if (code_point < 0x80) {
        out += static_cast<char>(code_point);
    } else if (code_point < 0x800) {
        out += static_cast<char>(0xC0 | (code_point >> 6));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    } else if (code_point < 0x10000) {
        out += static_cast<char>(0xE0 | (code_point >> 12));
        out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code_point >> 18));
        out += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    }
}

class Parser {
public:
    explicit Parser(std::string_view text) : text_(text) {}

    Object object_document() {
        skip_space();
        Object object = object_value();
        skip_space();
        if (pos_ != text_.size()) fail("unexpected text after the object");
        return object;
    }

private:
    [[noreturn]] void fail(const std::string& what) const {
        throw ParseError("invalid JSON at byte " + std::to_string(pos_) + ": " + what);
    }

    bool at_end() const { return pos_ >= text_.size(); }
    char peek() const { return at_end() ? '\0' : text_[pos_]; }

    void skip_space() {
        while (!at_end() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r')) {
            ++pos_;
        }
    }

    void expect(char c) {
        if (at_end() || peek() != c) fail(std::string("expected '") + c + "'");
        ++pos_;
    }

    bool consume_word(std::string_view word) {
        if (text_.substr(pos_, word.size()) != word) return false;
        pos_ += word.size();
        return true;
    }

    Object object_value() {
        expect('{');
        Object object;
        skip_space();
        if (peek() == '}') {
            ++pos_;
            return object;
        }
        while (true) {
            skip_space();
            if (peek() != '"') fail("expected a member name");
            std::string key = string_value();
            if (find(object, key) != nullptr) fail("duplicate member \"" + key + "\"");
            skip_space();
            expect(':');
            skip_space();
            Value value = any_value();
            object.push_back(Member{std::move(key), std::move(value)});
            skip_space();
            if (peek() == ',') {
                ++pos_;
                continue;
            }
            expect('}');
            return object;
        }
    }

    Value any_value() {
        char c = peek();
        if (c == '"') return string_value();
        if (c == '[') return string_list();
        if (c == '-' || (c >= '0' && c <= '9')) return integer();
        if (consume_word("true")) return true;
        if (consume_word("false")) return false;
        if (consume_word("null")) return nullptr;
        if (c == '{') fail("nested objects are not supported here");
        fail("expected a value");
    }

    StringList string_list() {
        expect('[');
        StringList list;
        skip_space();
        if (peek() == ']') {
            ++pos_;
            return list;
        }
        while (true) {
            skip_space();
            if (peek() != '"') fail("only strings are supported in arrays");
            list.push_back(string_value());
            skip_space();
            if (peek() == ',') {
                ++pos_;
                continue;
            }
            expect(']');
            return list;
        }
    }

    std::int64_t integer() {
        std::size_t start = pos_;
        if (peek() == '-') ++pos_;
        if (peek() < '0' || peek() > '9') fail("expected a digit");
        if (peek() == '0' && pos_ + 1 < text_.size() && text_[pos_ + 1] >= '0' &&
            text_[pos_ + 1] <= '9') {
            fail("leading zeros are not allowed");
        }
        while (peek() >= '0' && peek() <= '9') ++pos_;
        if (peek() == '.' || peek() == 'e' || peek() == 'E') fail("only integers are supported");
        std::int64_t value = 0;
        auto [end, ec] = std::from_chars(text_.data() + start, text_.data() + pos_, value);
        if (ec != std::errc() || end != text_.data() + pos_) {
            pos_ = start;
            fail("integer out of range");
        }
        return value;
    }

    std::uint32_t hex4() {
        if (pos_ + 4 > text_.size()) fail("truncated \\u escape");
        std::uint32_t value = 0;
        for (int n = 0; n < 4; ++n) {
            char c = text_[pos_++];
            value <<= 4;
            if (c >= '0' && c <= '9')
                value |= static_cast<std::uint32_t>(c - '0');
            else if (c >= 'a' && c <= 'f')
                value |= static_cast<std::uint32_t>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                value |= static_cast<std::uint32_t>(c - 'A' + 10);
            else
                fail("bad hex digit in \\u escape");
        }
        return value;
    }

    std::string string_value() {
        expect('"');
        std::string out;
        while (true) {
            if (at_end()) fail("unterminated string");
            char c = text_[pos_++];
            if (c == '"') return out;
            if (static_cast<unsigned char>(c) < 0x20) {
                --pos_;
                fail("control character in string");
            }
            if (c != '\\') {
                out += c;
                continue;
            }
            if (at_end()) fail("unterminated escape");
            char e = text_[pos_++];
            switch (e) {
                case '"': out += '"'; break;
                case '\\': out += '\\'; break;
                case '/': out += '/'; break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'n': out += '\n'; break;
                case 'r': out += '\r'; break;
                case 't': out += '\t'; break;
                case 'u': out_code_point(out); break;
                default: --pos_; fail("unknown escape");
            }
        }
    }

    void out_code_point(std::string& out) {
        std::uint32_t unit = hex4();
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            if (!consume_word("\\u")) fail("high surrogate without its low half");
            std::uint32_t low = hex4();
            if (low < 0xDC00 || low > 0xDFFF) fail("high surrogate without its low half");
            append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            fail("low surrogate without its high half");
        } else {
            append_utf8(out, unit);
        }
    }

    std::string_view text_;
    std::size_t pos_ = 0;
};

}  // namespace

std::string quote(std::string_view text) {
    std::string out;
    append_escaped(out, text);
    return out;
}

std::string write(const Object& object) {
    std::string out = "{";
    for (std::size_t n = 0; n < object.size(); ++n) {
        if (n > 0) out += ',';
        append_escaped(out, object[n].key);
        out += ':';
        append_value(out, object[n].value);
    }
    out += '}';
    return out;
}

Object parse_object(std::string_view text) { return Parser(text).object_document(); }

const Value* find(const Object& object, std::string_view key) {
    for (const auto& member : object) {
        if (member.key == key) return &member.value;
    }
    return nullptr;
}

const std::string* find_string(const Object& object, std::string_view key) {
    const Value* value = find(object, key);
    return value ? std::get_if<std::string>(value) : nullptr;
}

const std::int64_t* find_integer(const Object& object, std::string_view key) {
    const Value* value = find(object, key);
    return value ? std::get_if<std::int64_t>(value) : nullptr;
}

const StringList* find_string_list(const Object& object, std::string_view key) {
    const Value* value = find(object, key);
    return value ? std::get_if<StringList>(value) : nullptr;
}

}  // namespace rook::json
