// Collecting the exit status of one child, by its pid. Never waits for "any
// child": other parts of the program own their own children.
#pragma once

#include <optional>

#include "process/exit_status.hpp"
#include "process/result.hpp"

namespace process {

// Blocks until the child has ended and reaps it.
Result<ExitStatus> wait_for_exit(int pid);

// Reaps the child if it has ended; empty while it still runs.
Result<std::optional<ExitStatus>> poll_for_exit(int pid);

// Hands the child to a detached thread that waits for it, so that it does not
// linger as a zombie once it ends. The child itself is left alone.
void reap_in_background(int pid) noexcept;

}  // namespace process
