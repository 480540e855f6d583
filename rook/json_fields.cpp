#include "rook/json_fields.hpp"

#include "rook/error.hpp"

namespace rook {

Json parse_object(std::string_view text) {
    Json value;
    try {
        value = Json::parse(text);
    } catch (const Json::parse_error& e) {
        // "[json.exception.parse_error.101] parse error at line 1, column 5: ..."
        std::string what = e.what();
        if (auto end = what.find("] ");
            what.rfind("[json.exception", 0) == 0 && end != std::string::npos) {
            what.erase(0, end + 2);
        }
        throw Error("invalid JSON: " + what);
    }
    if (!value.is_object()) {
        throw Error("the JSON text is not an object");
    }
    return value;
}

const std::string& string_member(const Json& object, const char* key) {
    auto member = object.find(key);
    if (member == object.end() || !member->is_string()) {
        throw Error(std::string("no string member \"") + key + "\"");
    }
    return member->get_ref<const std::string&>();
}

}  // namespace rook
