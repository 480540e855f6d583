#include "base/fd.hpp"

#include <unistd.h>

#include <cerrno>
#include <utility>

#include "base/retry.hpp"

namespace base {

Fd::Fd(Fd&& other) noexcept : fd_(other.release()) {}

Fd& Fd::operator=(Fd&& other) noexcept {
    if (this != &other) {
        reset();
        fd_ = other.release();
    }
    return *this;
}

Fd::~Fd() { reset(); }

int Fd::release() noexcept { return std::exchange(fd_, -1); }

void Fd::reset() noexcept {
    if (fd_ >= 0) {
        // Never retry close(): on Linux the descriptor is gone even when it
        // reports EINTR, and a retry could close a descriptor another thread
        // has just been given.
        ::close(fd_);
        fd_ = -1;
    }
}

Result<Done> Fd::close() {
    const int fd = release();
    if (fd >= 0 && ::close(fd) != 0 && errno != EINTR) {
        const int failure = errno;
        return Error("cannot close descriptor " + std::to_string(fd), failure);
    }
    return Done{};
}

Result<std::size_t> Fd::read_some(char* buffer, std::size_t size) const {
    const ssize_t count = base::retry_on_eintr([&] { return ::read(fd_, buffer, size); });
    if (count < 0) {
        const int failure = errno;
        return Error("cannot read from descriptor " + std::to_string(fd_), failure);
    }
    return static_cast<std::size_t>(count);
}

}  // namespace base
