#include "process/result.hpp"

#include <cstring>

namespace process {
namespace {

// strerror() is not thread-safe; strerror_r() comes in two flavours (XSI
// returns an int, GNU returns the text). Overloads pick whichever this C
// library provides.
[[maybe_unused]] const char* strerror_text(int result, const char* buffer) {
    return result == 0 ? buffer : nullptr;
}
[[maybe_unused]] const char* strerror_text(const char* result, const char*) { return result; }

std::string system_message(int errno_value) {
    char buffer[256] = {};
    const char* text = strerror_text(strerror_r(errno_value, buffer, sizeof buffer), buffer);
    if (text == nullptr || *text == '\0') {
        return "error " + std::to_string(errno_value);
    }
    return text;
}

}  // namespace

Error::Error(std::string context, int errno_value)
    : message_(std::move(context) + ": " + system_message(errno_value)), code_(errno_value) {}

Error::Error(std::string message) : message_(std::move(message)) {}

}  // namespace process
