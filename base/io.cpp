/*
 * Repeats single write and read calls until the bytes are through, the stream ends or a call
 * fails. Interrupted calls are already repeated inside retry_on_eintr, so the errno returned here
 * is not EINTR.
 */
#include "base/io.hpp"

#include <unistd.h>

#include <array>

#include "base/error_text.hpp"
#include "base/retry.hpp"

namespace base {

std::error_code write_all(int fd, std::string_view bytes) noexcept {
    while (!bytes.empty()) {
        const ssize_t count =
            retry_on_eintr([&] { return ::write(fd, bytes.data(), bytes.size()); });
        if (count < 0) {
            return errno_code(errno);
        }
        if (count == 0) {
            // Not a pipe, socket or file as we know them: rather than spin.
            return std::make_error_code(std::errc::io_error);
        }
        // After a short write only the rest is offered: with 4 of 10 bytes taken, the next round
        // writes 6.
        bytes.remove_prefix(static_cast<std::size_t>(count));
    }
    return {};
}

std::error_code read_all(int fd, std::string& into) {
    std::array<char, std::size_t{64} * 1024> buffer;
    for (;;) {
        const ssize_t count =
            retry_on_eintr([&] { return ::read(fd, buffer.data(), buffer.size()); });
        if (count < 0) {
            return errno_code(errno);
        }
        if (count == 0) {
            return {};
        }
        into.append(buffer.data(), static_cast<std::size_t>(count));
    }
}

}  // namespace base
