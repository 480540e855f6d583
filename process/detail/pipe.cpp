#include "process/detail/pipe.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace process::detail {
namespace {

constexpr int kLowestFreeNumber = 3;

// Moves a descriptor that landed on 0, 1 or 2 above them, keeping close-on-exec.
base::Result<base::Fd> above_standard_streams(base::Fd fd) {
    if (fd.get() >= kLowestFreeNumber) {
        return fd;
    }
    const int moved = ::fcntl(fd.get(), F_DUPFD_CLOEXEC, kLowestFreeNumber);
    if (moved < 0) {
        const int failure = errno;
        return base::Error("cannot move a pipe descriptor", failure);
    }
    return base::Fd(moved);
}

}  // namespace

base::Result<Pipe> make_pipe() {
    int ends[2];
    // O_CLOEXEC at creation: a child that another thread spawns at this very
    // moment must not inherit these ends.
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        const int failure = errno;
        return base::Error("cannot create a pipe", failure);
    }
    base::Fd read_end(ends[0]);
    base::Fd write_end(ends[1]);
    base::Result<base::Fd> read_moved = above_standard_streams(std::move(read_end));
    if (!read_moved) {
        return read_moved.error();
    }
    base::Result<base::Fd> write_moved = above_standard_streams(std::move(write_end));
    if (!write_moved) {
        return write_moved.error();
    }
    return Pipe{std::move(read_moved).value(), std::move(write_moved).value()};
}

}  // namespace process::detail
