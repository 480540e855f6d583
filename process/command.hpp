// Starting child processes: run to completion with all three streams piped,
// or spawn in the background with the output streams piped.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/fd.hpp"
#include "base/result.hpp"
#include "process/child.hpp"

namespace process {

class Command {
public:
    // A change to the child's environment: a variable set to a value, or removed.
    struct EnvChange {
        std::string name;
        std::optional<std::string> value;  // empty: remove

        bool operator==(const EnvChange&) const = default;
    };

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
    // The change that counts for each variable named, in the order the names
    // were first changed.
    std::vector<EnvChange> env_changes() const;
    // The standard-input bytes a run to completion writes; empty when none
    // were given (the child's standard input then closes at once).
    const std::optional<std::string>& stdin_input() const noexcept { return stdin_; }

    // Runs the child with all three streams piped, writes the standard-input
    // bytes (or closes standard input at once when none were given), drains
    // both output streams at the same time and waits for the exit.
    base::Result<Output> output() const;

    // Starts the child in the background with standard output and standard
    // error piped and standard input inherited. Standard-input bytes are not used.
    base::Result<Child> spawn() const;

    // The environment the child starts with: this process's environment with
    // the changes applied, as "NAME=value" entries.
    std::vector<std::string> child_environment() const;

private:
    // An environment change that cannot be passed to a child, if any.
    std::optional<base::Error> invalid_setting() const;
    // Starts the child with its output streams piped. With `input_end`, its
    // standard input is piped too and our end is stored there; without it,
    // standard input is inherited.
    base::Result<Child> start(base::Fd* input_end) const;

    std::string program_;
    std::vector<std::string> arguments_;
    std::vector<EnvChange> env_changes_;
    std::optional<std::string> stdin_;
    std::optional<TimeLimit> limit_;
};

}  // namespace process
