// Whole reads and writes on a descriptor.
#pragma once

#include <string>
#include <string_view>
#include <system_error>

namespace base {

// Writes all of `bytes` to `fd`, going on after short and interrupted writes.
// Returns the error that stopped it (EPIPE once the reader has gone), or no
// error when every byte was written.
std::error_code write_all(int fd, std::string_view bytes) noexcept;

// Reads `fd` to its end and appends what it read to `into`. Returns the error
// that stopped it, or no error at the end of the stream; the bytes read before
// an error stay in `into`.
std::error_code read_all(int fd, std::string& into);

}  // namespace base
