// Pipes for a child's standard streams.
#pragma once

#include "base/fd.hpp"
#include "base/result.hpp"

namespace process::detail {

struct Pipe {
    base::Fd read_end;
    base::Fd write_end;
};

// Creates a pipe whose ends are close-on-exec from the start and numbered
// above 2, so that wiring them to a child's 0, 1 and 2 can never overwrite one
// another even when this process runs with a standard stream closed.
base::Result<Pipe> make_pipe();

}  // namespace process::detail
