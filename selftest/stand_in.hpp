// Running the stand-in tool on behalf of the fault tool: either in place of
// this process (fully transparent) or as a child whose output is captured so
// that a fault can change it before passing it on.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace selftest {

// What a finished stand-in run left behind. Standard input is inherited, so
// the stand-in reads the body that the caller gave to the fault tool.
struct StandInRun {
    int wait_status = 0;
    std::string stdout_bytes;
    std::string stderr_bytes;

    bool exited() const noexcept;
    // The exit code; only meaningful when exited().
    int exit_code() const noexcept;
};

// Replaces this process with the stand-in, given the same arguments.
// Returns only on failure, after reporting it on standard error.
[[noreturn]] void exec_stand_in(const std::vector<std::string>& args);

// Runs the stand-in with standard output and standard error piped, drains
// both at the same time and waits for it. Reports and exits on a system error.
StandInRun run_stand_in(const std::vector<std::string>& args);

// Writes all bytes, retrying short writes; a closed reader is not an error
// (SIGPIPE is ignored by the fault tool, so such a write fails with EPIPE).
void write_all(int fd, std::string_view bytes);

// Ends this process the way `run` ended: with its exit code, or by
// re-raising the signal that ended it.
[[noreturn]] void finish_like(const StandInRun& run);

}  // namespace selftest
