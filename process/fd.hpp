// An owned file descriptor: closed when released, move-only.
#pragma once

#include <cstddef>
#include <string>
#include <utility>

#include "process/result.hpp"

namespace process {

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

    // Reads up to `size` bytes, retrying on EINTR. Returns 0 at end of stream.
    Result<std::size_t> read_some(char* buffer, std::size_t size) const;

private:
    int fd_ = -1;
};

// Reads a pipe one line at a time through an internal buffer. A line is
// everything up to and including the next '\n', or the rest of the stream.
class LineReader {
public:
    explicit LineReader(Fd fd) : fd_(std::move(fd)) {}

    // Stores the next line (with its '\n', if any) in `line`. Returns false at
    // end of stream; an error when the read fails.
    Result<bool> next_line(std::string& line);

    // Closes the underlying descriptor.
    void close() noexcept { fd_.reset(); }

private:
    Fd fd_;
    std::string pending_;
    std::size_t start_ = 0;  // where the unread part of `pending_` begins
    bool eof_ = false;
};

}  // namespace process
