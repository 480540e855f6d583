// Reading the tool's JSON records with nlohmann::ordered_json, which keeps
// members in the order they were written, so a record read and written again
// keeps its bytes. Parse errors become rook::Error.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

namespace rook {

using Json = nlohmann::ordered_json;

// Parses `text`, which must hold one JSON object. Throws rook::Error with the
// reader's description of what is wrong and where.
Json parse_object(std::string_view text);

// The string member `key` of `object`; throws rook::Error when it is absent
// or not a string.
const std::string& string_member(const Json& object, const char* key);

}  // namespace rook
