/*
 * Cuts a byte stream into lines through one buffer. The reader asks the splitter for a line first
 * and reads another chunk only when there is none, pairing every space() with a commit() before it
 * searches again.
 */
#include "base/line_reader.hpp"

#include <string>

namespace base {

char* LineSplitter::space(std::size_t size) {
    // Drop the lines already taken before growing, so that a long stream of
    // short lines costs linear time.
    pending_.erase(0, start_);
    // The marks move back with the erased bytes: with "ab\ncd" pending and "ab\n" taken, start_ 3
    // and searched_ 5 become 0 and 2.
    searched_ -= start_;
    start_ = 0;
    space_at_ = pending_.size();
    pending_.resize(space_at_ + size);
    return pending_.data() + space_at_;
}

void LineSplitter::commit(std::size_t count) { pending_.resize(space_at_ + count); }

bool LineSplitter::next_line(std::string& line, bool at_end) {
    const std::size_t newline = pending_.find('\n', searched_);
    if (newline != std::string::npos) {
        line.assign(pending_, start_, newline + 1 - start_);
        start_ = newline + 1;
        searched_ = start_;
        return true;
    }
    searched_ = pending_.size();
    if (at_end && start_ < pending_.size()) {
        line.assign(pending_, start_);
        start_ = pending_.size();
        searched_ = start_;
        return true;
    }
    return false;
}

Result<bool> LineReader::next_line(std::string& line) {
    for (;;) {
        if (lines_.next_line(line, eof_)) {
            return true;
        }
        if (eof_) {
            return false;
        }
        const Result<std::size_t> count = fd_.read_some(lines_.space(kChunkSize), kChunkSize);
        // Committed even after a failed read, with 0 bytes, or the unused room would count as
        // data.
        lines_.commit(count.ok() ? count.value() : 0);
        if (!count.ok()) {
            return count.error();
        }
        if (count.value() == 0) {
            eof_ = true;
        }
    }
}

}  // namespace base
