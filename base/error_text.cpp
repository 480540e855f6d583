/*
 * Turns an error code into words that are never empty; the overload with a context builds on the
 * plain one.
 */
#include "base/error_text.hpp"

namespace base {

std::string error_text(std::error_code error) {
    std::string text = error.message();
    if (text.empty()) {
        text = "error " + std::to_string(error.value());
    }
    return text;
}

std::string error_text(std::string_view context, std::error_code error) {
    std::string text(context);
    text += ": ";
    text += error_text(error);
    return text;
}

}  // namespace base
