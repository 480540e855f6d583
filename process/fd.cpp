#include "process/fd.hpp"

#include <unistd.h>

#include <cerrno>
#include <utility>

namespace process {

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

Result<std::size_t> Fd::read_some(char* buffer, std::size_t size) const {
    for (;;) {
        const ssize_t count = ::read(fd_, buffer, size);
        if (count >= 0) {
            return static_cast<std::size_t>(count);
        }
        if (const int failure = errno; failure != EINTR) {
            return Error("cannot read from descriptor " + std::to_string(fd_), failure);
        }
    }
}

Result<bool> LineReader::next_line(std::string& line) {
    constexpr std::size_t chunk_size = std::size_t{64} * 1024;
    std::size_t searched = start_;
    for (;;) {
        const std::size_t newline = pending_.find('\n', searched);
        if (newline != std::string::npos) {
            line.assign(pending_, start_, newline + 1 - start_);
            start_ = newline + 1;
            return true;
        }
        if (eof_) {
            if (start_ == pending_.size()) {
                return false;
            }
            line.assign(pending_, start_);
            start_ = pending_.size();
            return true;
        }
        // Drop consumed lines before growing the buffer, so a long stream of
        // short lines costs linear time.
        pending_.erase(0, start_);
        start_ = 0;
        searched = pending_.size();
        pending_.resize(searched + chunk_size);
        const Result<std::size_t> count = fd_.read_some(pending_.data() + searched, chunk_size);
        pending_.resize(searched + (count.ok() ? count.value() : 0));
        if (!count.ok()) {
            return count.error();
        }
        if (count.value() == 0) {
            eof_ = true;
        }
    }
}

}  // namespace process
