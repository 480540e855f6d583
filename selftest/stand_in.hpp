// Running the stand-in tool on behalf of the fault tool: either in place of
// this process (fully transparent) or as a child whose output is captured so
// that a fault can change it before passing it on.
#pragma once

#include <string>
#include <vector>

#include "process/command.hpp"

namespace selftest {

// Replaces this process with the stand-in, given the same arguments.
// Returns only on failure, after reporting it on standard error.
[[noreturn]] void exec_stand_in(const std::vector<std::string>& args);

// Runs the stand-in through the process layer with standard output and
// standard error piped and standard input inherited (so that it reads the
// body that the caller gave to the fault tool), drains both at the same time
// and waits for it. Reports and exits on a failure of the layer.
process::Output run_stand_in(const std::vector<std::string>& args);

// Ends this process the way `run` ended: with its exit code, or by
// re-raising the signal that ended it.
[[noreturn]] void finish_like(const process::Output& run);

}  // namespace selftest
