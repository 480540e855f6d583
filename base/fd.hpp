// An owned file descriptor: closed when released, move-only.
#pragma once

#include <cstddef>
#include <utility>

#include "base/result.hpp"

namespace base {

// The bytes that one read of a pipe asks for: the pipe's default capacity.
inline constexpr std::size_t kChunkSize = std::size_t{64} * 1024;

class Fd {
public:
    Fd() noexcept = default;
    explicit Fd(int fd) noexcept : fd_(fd) {}
    Fd(Fd&& other) noexcept;
    Fd& operator=(Fd&& other) noexcept;
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd();

    int get() const noexcept { return fd_; }
    bool valid() const noexcept { return fd_ >= 0; }
    int release() noexcept;
    void reset() noexcept;
    // Closes the descriptor and reports whether the close itself failed (a
    // file whose last bytes could not be written back, say); EINTR does not
    // count, since the descriptor is gone even then. Empty afterwards.
    Result<Done> close();

    // Reads up to `size` bytes, retrying on EINTR. Returns 0 at end of stream.
    Result<std::size_t> read_some(char* buffer, std::size_t size) const;

private:
    int fd_ = -1;
};

}  // namespace base
