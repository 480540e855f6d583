// The two ways a command can fail besides its own status markers: an Error
// (exit 1, message on standard error) or a UsageError (exit 2, usage text).
#pragma once

#include <stdexcept>
#include <string>

namespace rook {

// A failure the user can act on; the message says what went wrong and where.
class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Wrong command line: unknown command, unknown option or wrong argument count.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// "<what>: <strerror(errno_value)>"
std::string system_message(const std::string& what, int errno_value);

}  // namespace rook
