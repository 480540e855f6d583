// Pipes for a child's standard streams.
#pragma once

#include "process/fd.hpp"
#include "process/result.hpp"

namespace process {

struct Pipe {
    Fd read_end;
    Fd write_end;
};

// Creates a pipe whose ends are close-on-exec from the start and numbered
// above 2, so that wiring them to a child's 0, 1 and 2 can never overwrite one
// another even when this process runs with a standard stream closed.
Result<Pipe> make_pipe();

}  // namespace process
