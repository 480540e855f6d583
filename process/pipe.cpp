#include "process/pipe.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace process {
namespace {

constexpr int kLowestFreeNumber = 3;

// Moves a descriptor that landed on 0, 1 or 2 above them, keeping close-on-exec.
Result<Fd> above_standard_streams(Fd fd) {
    if (fd.get() >= kLowestFreeNumber) {
        return fd;
    }
    const int moved = ::fcntl(fd.get(), F_DUPFD_CLOEXEC, kLowestFreeNumber);
    if (moved < 0) {
        const int failure = errno;
        return Error("cannot move a pipe descriptor", failure);
    }
    return Fd(moved);
}

}  // namespace

Result<Pipe> make_pipe() {
    int ends[2];
    // O_CLOEXEC at creation: a child that another thread spawns at this very
    // moment must not inherit these ends.
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        const int failure = errno;
        return Error("cannot create a pipe", failure);
    }
    Fd read_end(ends[0]);
    Fd write_end(ends[1]);
    Result<Fd> read_moved = above_standard_streams(std::move(read_end));
    if (!read_moved) {
        return read_moved.error();
    }
    Result<Fd> write_moved = above_standard_streams(std::move(write_end));
    if (!write_moved) {
        return write_moved.error();
    }
    return Pipe{std::move(read_moved).value(), std::move(write_moved).value()};
}

}  // namespace process
