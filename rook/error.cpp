#include "rook/error.hpp"

#include <system_error>

namespace rook {

std::string system_message(const std::string& what, int errno_value) {
    return what + ": " + std::generic_category().message(errno_value);
}

}  // namespace rook
