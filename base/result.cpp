/*
 * Builds the whole message at construction; an error made from a message alone keeps code 0.
 */
#include "base/result.hpp"

#include "base/error_text.hpp"

namespace base {

Error::Error(std::string_view context, int errno_value)
    : message_(base::error_text(context, base::errno_code(errno_value))), code_(errno_value) {}

Error::Error(std::string message) : message_(std::move(message)) {}

}  // namespace base
