#include "rook/error.hpp"

#include <cstring>

namespace rook {

std::string system_message(const std::string& what, int errno_value) {
    return what + ": " + std::strerror(errno_value);
}

}  // namespace rook
