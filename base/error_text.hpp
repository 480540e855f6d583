// Describing a failed system call for a message a user can act on.
#pragma once

#include <string>
#include <string_view>
#include <system_error>

namespace base {

// `errno_value` (as a failed system call leaves it) as an error code.
inline std::error_code errno_code(int errno_value) noexcept {
    return {errno_value, std::generic_category()};
}

// What the system says about `error`, e.g. "No such file or directory"; "error
// N" should it say nothing.
std::string error_text(std::error_code error);

// "<context>: <what the system says about error>", e.g. "cannot start
// '/x/rook': No such file or directory".
std::string error_text(std::string_view context, std::error_code error);

}  // namespace base
