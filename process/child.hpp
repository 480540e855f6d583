// A child process started in the background, its handle and what it leaves
// behind when it ends.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/fd.hpp"
#include "base/result.hpp"
#include "process/exit_status.hpp"

namespace process {

// A bound on the time a run to completion, or a wait for a spawned child,
// may take. `source` names what set it, for the error of a run that went over.
struct TimeLimit {
    std::chrono::nanoseconds duration{};
    std::string source;
};

// What a finished child left behind.
struct Output {
    ExitStatus status{0};
    std::string stdout_bytes;
    std::string stderr_bytes;

    // The exit code, or -1 when the process ended without one.
    int exit_code() const noexcept { return status.exit_code(); }
};

// A running (or finished but not yet reaped) background child. Move-only.
// Releasing it closes the pipe ends it still holds and never stops the
// process; a child that was not waited for is reaped in the background.
// One handle is used by one thread at a time.
class Child {
public:
    Child(Child&& other) noexcept;
    Child& operator=(Child&& other) noexcept;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child();

    int pid() const noexcept { return pid_; }

    // Takes the read end of the child's standard output out of the handle;
    // empty when it was taken before.
    std::optional<base::Fd> take_stdout();
    std::optional<base::Fd> take_stderr();

    // Checks without blocking: empty while the child runs, its status once ended.
    base::Result<std::optional<ExitStatus>> try_wait();
    // Ends the child forcibly: SIGKILL to its process group, so that what it
    // started ends with it. A child that already ended counts as done.
    base::Result<base::Done> kill();
    // Blocks until the child has ended. With a time limit (see
    // Command::time_limit), a child still running when it is up is killed
    // with its group, and the wait fails.
    base::Result<ExitStatus> wait();
    // Waits at most `timeout`: empty when the child still runs then.
    base::Result<std::optional<ExitStatus>> wait_for(std::chrono::nanoseconds timeout);
    // Drains standard output and standard error at the same time to their
    // ends, then waits for the child. Streams already taken yield no bytes.
    // Bounded by the time limit as wait() is, the drain included.
    base::Result<Output> wait_with_output();

private:
    friend class Command;
    // `command_line` describes the child in the error of a wait that went
    // over `limit`.
    Child(int pid, base::Fd stdout_fd, base::Fd stderr_fd, std::optional<TimeLimit> limit,
          std::string command_line) noexcept;
    // Notes the status of the reaped child (and reports its end when watched).
    void record(ExitStatus status) noexcept;
    // Writes `input` to `input_end` while draining both output streams to
    // their ends, then waits for the exit. A run `to_completion` also ends
    // what its tool left in its process group.
    base::Result<Output> drain_and_wait(base::Fd input_end, std::string_view input,
                                        bool to_completion);
    // Ends the child's process group once its time is up, reaps it, and
    // describes what happened with what it had written.
    base::Error stop_overdue(const std::string& stdout_bytes, const std::string& stderr_bytes,
                             bool streams_read);
    // Closes the pipe ends still held and hands an unreaped child to a
    // background reaper; leaves the handle empty.
    void release() noexcept;

    int pid_ = -1;
    bool reaped_ = false;
    std::optional<ExitStatus> status_;
    std::optional<base::Fd> stdout_;
    std::optional<base::Fd> stderr_;
    std::optional<TimeLimit> limit_;
    std::string command_line_;
    // The id under which a watched run was reported (see run_observer.hpp);
    // 0 when nobody watched its start.
    std::uint64_t observed_ = 0;
    // The bytes of the streams a drain is capturing, for its end's report;
    // set only while drain_and_wait holds them.
    std::optional<std::string_view> stdout_seen_;
    std::optional<std::string_view> stderr_seen_;
};

}  // namespace process
