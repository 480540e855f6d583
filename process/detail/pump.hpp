// Feeding a child's standard input while draining its output streams.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "base/clock.hpp"
#include "base/fd.hpp"
#include "base/result.hpp"

namespace process {

struct Captured {
    std::string stdout_bytes;
    std::string stderr_bytes;
    // The deadline came before every stream had ended; the bytes are those
    // read until then.
    bool timed_out = false;
};

// Writes `input` to `input_fd` and reads `stdout_fd` and `stderr_fd` to their
// ends, all at the same time, so that a child blocked on one full pipe never
// stalls the others. Invalid descriptors take no part. Every descriptor is
// closed on return; `input_fd` as soon as its bytes are written.
//
// A failed write (the child exited without reading: EPIPE) ends the input and
// is otherwise ignored. A failed read leaves that stream's capture empty. Only
// a failure of the wait itself is an error. With a deadline, the pump stops
// there, closes everything and reports `timed_out`.
base::Result<Captured> pump(base::Fd input_fd, std::string_view input, base::Fd stdout_fd,
                            base::Fd stderr_fd,
                            std::optional<base::RunClock::time_point> deadline = {});

}  // namespace process
