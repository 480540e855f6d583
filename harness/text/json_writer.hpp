// A JSON object written member by member, in the order the members are added:
// the one way this program writes JSON (the JSON report's lines, the
// timeline's trace).
#pragma once

#include <concepts>
#include <string>
#include <string_view>

namespace harness {

class JsonObject {
public:
    // "key":"value", the value escaped as json_string does (json_text.hpp).
    JsonObject& text(std::string_view key, std::string_view value);
    // "key":123, any whole number in full (a 64-bit seed as well as a pid).
    template <std::integral Number>
        requires(!std::same_as<Number, bool>)
    JsonObject& number(std::string_view key, Number value) {
        return raw(key, std::to_string(value));
    }
    // "key":true or "key":false.
    JsonObject& flag(std::string_view key, bool value);
    // "key":{...}, an object written with this class.
    JsonObject& object(std::string_view key, const JsonObject& value);
    // "key":json, for a value that is JSON text already, such as a number
    // written with a fixed count of decimals.
    JsonObject& raw(std::string_view key, std::string_view json);

    // The whole object, "{...}"; "{}" when it has no members.
    std::string str() const;

private:
    std::string members_;
};

}  // namespace harness
