// How a child process ended.
#pragma once

#include <string>
#include <string_view>

namespace process {

class ExitStatus {
public:
    // `wait_status` is the raw status that waitpid reported.
    explicit ExitStatus(int wait_status) noexcept : raw_(wait_status) {}

    bool exited() const noexcept;    // ended through exit(), with a code
    bool signaled() const noexcept;  // ended by a signal, without a code
    bool success() const noexcept { return exited() && exit_code() == 0; }

    // The exit code, or -1 when the process ended without one (a signal death).
    int exit_code() const noexcept;
    // The terminating signal, or 0 when the process exited normally.
    int signal() const noexcept;

    // Diagnostic form, e.g. "exit status: 3" or "signal: 9 (SIGKILL)".
    std::string describe() const;

    int raw() const noexcept { return raw_; }

private:
    int raw_;
};

// The name of a signal that a process can plausibly end by, "SIGKILL" for 9;
// empty for any other number.
std::string_view signal_name(int signal_number) noexcept;

}  // namespace process
