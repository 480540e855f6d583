/*
 * Collects the members as text without the braces. Each adder ends in raw, the one place that sets
 * commas and escapes keys, and str puts the braces around a copy, so members can still be added
 * after it.
 */
#include "harness/text/json_writer.hpp"

#include "harness/text/json_text.hpp"

namespace harness {

JsonObject& JsonObject::text(std::string_view key, std::string_view value) {
    return raw(key, json_string(value));
}

JsonObject& JsonObject::flag(std::string_view key, bool value) {
    return raw(key, value ? "true" : "false");
}

JsonObject& JsonObject::object(std::string_view key, const JsonObject& value) {
    return raw(key, value.str());
}

JsonObject& JsonObject::raw(std::string_view key, std::string_view json) {
    if (!members_.empty()) {
        members_ += ',';
    }
    members_ += json_string(key);
    members_ += ':';
    members_ += json;
    return *this;
}

std::string JsonObject::str() const { return "{" + members_ + "}"; }

}  // namespace harness
