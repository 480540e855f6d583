/*
 * Joins a caller's text with the system's wording for an errno value.
 */
#include "rook/error.hpp"

#include "base/error_text.hpp"

namespace rook {

std::string system_message(const std::string& what, int errno_value) {
    return base::error_text(what, base::errno_code(errno_value));
}

}  // namespace rook
