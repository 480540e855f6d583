// Cutting a stream into lines: bytes that arrive in pieces, or a pipe read one
// line at a time.
#pragma once

#include <cstddef>
#include <string>

#include "base/fd.hpp"
#include "base/result.hpp"

namespace base {

// Cuts bytes that arrive in pieces into lines. A line is everything up to and
// including the next '\n', or, at the end of the bytes, whatever is left.
class LineSplitter {
public:
    // Room for up to `size` more bytes at the end, valid until the next call;
    // commit() then keeps the first `count` of them.
    char* space(std::size_t size);
    void commit(std::size_t count);

    // Stores the next whole line in `line`; with `at_end`, a last line without
    // '\n' counts too. False when there is none.
    bool next_line(std::string& line, bool at_end);

private:
    std::string pending_;
    std::size_t start_ = 0;     // where the unread part of `pending_` begins
    std::size_t searched_ = 0;  // no '\n' in `pending_` before this
    std::size_t space_at_ = 0;  // where the room that space() gave begins
};

// Reads a pipe one line at a time through an internal buffer.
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
    LineSplitter lines_;
    bool eof_ = false;
};

}  // namespace base
