// Starting child processes: run to completion with all three streams piped,
// or spawn in the background with the output streams piped.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "process/exit_status.hpp"
#include "process/fd.hpp"
#include "process/result.hpp"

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
    std::optional<Fd> take_stdout();
    std::optional<Fd> take_stderr();

    // Checks without blocking: empty while the child runs, its status once ended.
    Result<std::optional<ExitStatus>> try_wait();
    // Ends the child forcibly: SIGKILL to its process group, so that what it
    // started ends with it. A child that already ended counts as done.
    Result<Done> kill();
    // Blocks until the child has ended. With a time limit (see
    // Command::time_limit), a child still running when it is up is killed
    // with its group, and the wait fails.
    Result<ExitStatus> wait();
    // Waits at most `timeout`: empty when the child still runs then.
    Result<std::optional<ExitStatus>> wait_for(std::chrono::nanoseconds timeout);
    // Drains standard output and standard error at the same time to their
    // ends, then waits for the child. Streams already taken yield no bytes.
    // Bounded by the time limit as wait() is, the drain included.
    Result<Output> wait_with_output();

private:
    friend class Command;
    // `command_line` describes the child in the error of a wait that went
    // over `limit`.
    Child(int pid, Fd stdout_fd, Fd stderr_fd, std::optional<TimeLimit> limit,
          std::string command_line) noexcept;
    // Notes the status of the reaped child (and reports its end when watched).
    void record(ExitStatus status) noexcept;
    // Writes `input` to `input_end` while draining both output streams to
    // their ends, then waits for the exit.
    Result<Output> drain_and_wait(Fd input_end, std::string_view input);
    // Ends the child's process group once its time is up, reaps it, and
    // describes what happened with what it had written.
    Error stop_overdue(const std::string& stdout_bytes, const std::string& stderr_bytes,
                       bool streams_read);
    // Closes the pipe ends still held and hands an unreaped child to a
    // background reaper; leaves the handle empty.
    void release() noexcept;

    int pid_ = -1;
    bool reaped_ = false;
    std::optional<ExitStatus> status_;
    std::optional<Fd> stdout_;
    std::optional<Fd> stderr_;
    std::optional<TimeLimit> limit_;
    std::string command_line_;
    // The id under which a watched run was reported (see run_observer.hpp);
    // 0 when nobody watched its start.
    std::uint64_t observed_ = 0;
    // The byte counts of the streams a drain captured, for its end's report.
    std::optional<std::size_t> stdout_count_;
    std::optional<std::size_t> stderr_count_;
};

class Command {
public:
    explicit Command(std::string program);

    Command& arg(std::string argument);
    Command& args(std::initializer_list<std::string> arguments);
    Command& args(const std::vector<std::string>& arguments);
    // Sets a variable for the child; the last change to a variable counts.
    Command& env(std::string name, std::string value);
    // Starts the child without this variable even when this process has it.
    Command& env_remove(std::string name);
    // The child's whole standard input; replaces bytes given before.
    Command& stdin_bytes(std::string bytes);
    // Bounds each run to completion, and each wait for a child spawned from
    // this command, to `limit.duration` from the start of that run or wait.
    // A child still running then is killed with its process group, and the
    // run fails with an error naming `limit.source`, the limit, the command
    // line and what the child had written so far.
    Command& time_limit(TimeLimit limit);

    // The program and its arguments, quoted as a shell would need them.
    std::string command_line() const;

    const std::string& program() const noexcept { return program_; }
    const std::vector<std::string>& arguments() const noexcept { return arguments_; }

    // Runs the child with all three streams piped, writes the standard-input
    // bytes (or closes standard input at once when none were given), drains
    // both output streams at the same time and waits for the exit.
    Result<Output> output() const;

    // Starts the child in the background with standard output and standard
    // error piped and standard input inherited. Standard-input bytes are not used.
    Result<Child> spawn() const;

    // The environment the child starts with: this process's environment with
    // the changes applied, as "NAME=value" entries.
    std::vector<std::string> child_environment() const;

private:
    // An environment change that cannot be passed to a child, if any.
    std::optional<Error> invalid_setting() const;
    // Starts the child with its output streams piped. With `input_end`, its
    // standard input is piped too and our end is stored there; without it,
    // standard input is inherited.
    Result<Child> start(Fd* input_end) const;

    struct EnvChange {
        std::string name;
        std::optional<std::string> value;  // empty: remove
    };

    std::string program_;
    std::vector<std::string> arguments_;
    std::vector<EnvChange> env_changes_;
    std::optional<std::string> stdin_;
    std::optional<TimeLimit> limit_;
};

}  // namespace process
