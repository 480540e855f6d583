// Collecting the exit status of one child, by its pid. Never waits for "any
// child": other parts of the program own their own children.
//
// A child is reaped in two steps: once it has ended, its process group leaves
// the registry of live groups (process/groups.hpp) while the child is still a
// zombie, and only then is it reaped. Until it is reaped its pid, which is its
// group's id, cannot pass to another process.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "base/clock.hpp"
#include "base/result.hpp"
#include "process/exit_status.hpp"

namespace process::detail {

// Blocks until the child has ended and reaps it.
base::Result<ExitStatus> wait_for_exit(int pid);

// The same, giving up at `deadline`: empty when the child still runs then.
base::Result<std::optional<ExitStatus>> wait_for_exit_until(int pid,
                                                            base::RunClock::time_point deadline);

// Reaps the child if it has ended; empty while it still runs.
base::Result<std::optional<ExitStatus>> poll_for_exit(int pid);

// Hands the child to a detached thread that waits for it, so that it does not
// linger as a zombie once it ends. The child itself is left alone. A watched
// run (`observed_run`, see run_observer.hpp; 0 for none) is reported ended
// from that thread once it is reaped.
void reap_in_background(int pid, std::uint64_t observed_run = 0) noexcept;

}  // namespace process::detail
