// A small JSON reader and writer for flat objects: the perch records, the
// message headers and the host's list of live agent ids. Values are strings,
// integers, booleans, null or arrays of strings; nested objects are refused.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace rook::json {

using StringList = std::vector<std::string>;
using Value = std::variant<std::string, std::int64_t, bool, std::nullptr_t, StringList>;

struct Member {
    std::string key;
    Value value;
};

// Members in the order they were written or read.
using Object = std::vector<Member>;

class ParseError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Compact text, no whitespace, members in order.
std::string write(const Object& object);
// A quoted, escaped JSON string.
std::string quote(std::string_view text);

// Parses one object; surrounding whitespace is allowed, anything else after
// the object is an error. Throws ParseError naming the byte offset.
Object parse_object(std::string_view text);

// The value of `key`, or nullptr when absent.
const Value* find(const Object& object, std::string_view key);

// Typed look-ups; nullptr when absent or of another type.
const std::string* find_string(const Object& object, std::string_view key);
const std::int64_t* find_integer(const Object& object, std::string_view key);
const StringList* find_string_list(const Object& object, std::string_view key);

}  // namespace rook::json
