// Feeding a child's standard input while draining its output streams.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.hpp"
#include "base/fd.hpp"
#include "base/result.hpp"

namespace process::detail {

struct Captured {
    std::string stdout_bytes;
    std::string stderr_bytes;
    // The deadline came before every stream had ended; the bytes are those
    // read until then.
    bool timed_out = false;
    // Which streams were still open kHeldStreamBound after the child had
    // ended ("standard output", "standard error" or both); empty when none.
    std::string held_streams;
};

// The child's end, for a pump that must not wait for ever on streams that a
// process the child left behind keeps open.
struct ExitWatch {
    int pidfd = -1;  // readable once the child has ended; -1: not watched
    // Called once, with the inodes of the pipes still open, when streams are
    // still open kHeldStreamBound after the child's end; the pump then reads
    // on, for at most the same time again.
    std::function<void(const std::vector<unsigned long>& inodes)> end_holders;
};

// Writes `input` to `input_fd` and reads `stdout_fd` and `stderr_fd` to their
// ends, all at the same time, so that a child blocked on one full pipe never
// stalls the others. Invalid descriptors take no part. Every descriptor is
// closed on return; `input_fd` as soon as its bytes are written.
//
// A failed write (the child exited without reading: EPIPE) ends the input and
// is otherwise ignored. A failed read leaves that stream's capture empty. Only
// a failure of the wait itself is an error. With a deadline, the pump stops
// there, closes everything and reports `timed_out`; once the watched child
// has ended, the deadline no longer counts: the child did not run too long.
base::Result<Captured> pump(base::Fd input_fd, std::string_view input, base::Fd stdout_fd,
                            base::Fd stderr_fd,
                            std::optional<base::RunClock::time_point> deadline = {},
                            const ExitWatch& exit_watch = {});

}  // namespace process::detail
