/*
 * Collects the settings of a child process through chained setters and turns them into a running
 * child on request. The setters just store values, so one command can be started several times.
 * Both ways of running meet in start(), which checks the environment names, makes the pipes,
 * builds the environment, launches the program and wraps the result in a Child. The pointer passed
 * to start() decides between a piped and an inherited standard input. Copies of the pipe ends that
 * belong to the child are closed right after the launch.
 */
#include "process/command.hpp"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

#include "base/clock.hpp"
#include "process/detail/launch.hpp"
#include "process/detail/pipe.hpp"
#include "process/detail/pump.hpp"
#include "process/detail/reap.hpp"
#include "process/detail/tool_run_reports.hpp"

namespace process {
namespace {

// An entry without '=' counts as a name as a whole, because substr() accepts npos as a length. The
// result points into the entry's own characters.
std::string_view name_of(std::string_view entry) { return entry.substr(0, entry.find('=')); }

}  // namespace

Command::Command(std::string program) : program_(std::move(program)) {}

Command& Command::arg(std::string argument) {
    arguments_.push_back(std::move(argument));
    return *this;
}

Command& Command::args(std::initializer_list<std::string> arguments) {
    arguments_.insert(arguments_.end(), arguments.begin(), arguments.end());
    return *this;
}

Command& Command::args(const std::vector<std::string>& arguments) {
    arguments_.insert(arguments_.end(), arguments.begin(), arguments.end());
    return *this;
}

Command& Command::env(std::string name, std::string value) {
    env_changes_.push_back(EnvChange{std::move(name), std::move(value)});
    return *this;
}

Command& Command::env_remove(std::string name) {
    // The missing value marks a removal. It differs from an empty string, which sets the variable
    // to nothing: env("A", "") gives the entry "A=".
    env_changes_.push_back(EnvChange{std::move(name), std::nullopt});
    return *this;
}

Command& Command::stdin_bytes(std::string bytes) {
    stdin_ = std::move(bytes);
    return *this;
}

Command& Command::time_limit(TimeLimit limit) {
    limit_ = std::move(limit);
    return *this;
}

namespace {

// A word as a POSIX shell reads it back: bare when it holds only characters
// without a special meaning, else in single quotes.
std::string shell_word(const std::string& word) {
    constexpr std::string_view kPlain =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-.,/:=@%+";
    // An empty word must be quoted as '' or it would vanish from the line when a shell reads it
    // back.
    if (!word.empty() && word.find_first_not_of(kPlain) == std::string::npos) {
        return word;
    }
    std::string quoted = "'";
    for (const char c : word) {
        // Single quotes cannot hold a single quote, so the quoting is closed, an escaped quote
        // added and the quoting reopened: it's becomes 'it'\''s'.
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

}  // namespace

std::string Command::command_line() const {
    std::string line = shell_word(program_);
    for (const std::string& argument : arguments_) {
        line += " " + shell_word(argument);
    }
    return line;
}

// Folds the recorded changes into one per name, keeping the place of the first and the value of
// the last. Setting A to 1, setting B to 2 and then removing A gives A removed, B=2.
std::vector<Command::EnvChange> Command::env_changes() const {
    std::vector<EnvChange> final_changes;
    for (const EnvChange& change : env_changes_) {
        auto same_name = [&](const EnvChange& known) { return known.name == change.name; };
        if (auto found = std::find_if(final_changes.begin(), final_changes.end(), same_name);
            found != final_changes.end()) {
            found->value = change.value;
        } else {
            final_changes.push_back(change);
        }
    }
    return final_changes;
}

// Works in two passes: the inherited entries are copied, replaced or dropped in their order, then
// variables that were not inherited are appended. With A=1 and B=2 inherited, setting B to 3 and C
// to 4 gives A=1, B=3, C=4.
std::vector<std::string> Command::child_environment() const {
    const std::vector<EnvChange> final_changes = env_changes();
    auto change_for = [&](std::string_view name) -> const EnvChange* {
        for (const EnvChange& change : final_changes) {
            if (change.name == name) {
                return &change;
            }
        }
        return nullptr;
    };

    // This program never changes its own environment, so reading `environ`
    // here races with nothing.
    std::vector<std::string> entries;
    // Names already written with their new value. The views point into final_changes, which stays
    // unmodified, and not into entries, whose strings may move as it grows.
    std::vector<std::string_view> placed;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        // An entry without a change is copied whole. A changed one is replaced at its first
        // occurrence, while later duplicates and removed variables are left out.
        const EnvChange* change = change_for(name_of(text));
        if (change == nullptr) {
            entries.emplace_back(text);
        } else if (change->value &&
                   std::find(placed.begin(), placed.end(), change->name) == placed.end()) {
            entries.push_back(change->name + "=" + *change->value);
            placed.push_back(change->name);
        }
    }
    for (const EnvChange& change : final_changes) {
        if (change.value && std::find(placed.begin(), placed.end(), change.name) == placed.end()) {
            entries.push_back(change.name + "=" + *change.value);
        }
    }
    return entries;
}

std::optional<base::Error> Command::invalid_setting() const {
    for (const EnvChange& change : env_changes_) {
        // A '=' in the name would shift the border between name and value: "A=B" set to 1 reads
        // back as A with the value "B=1". The explicit length 2 keeps the NUL in the searched set.
        // Removals are checked in the same way.
        if (change.name.empty() ||
            change.name.find_first_of(std::string_view("=\0", 2)) != std::string::npos) {
            return base::Error("cannot start '" + program_ +
                               "': invalid environment variable name '" + change.name + "'");
        }
    }
    return std::nullopt;
}

base::Result<Output> Command::output() const {
    base::Fd input_end;
    base::Result<Child> child = start(&input_end);
    if (!child) {
        return child.error();
    }
    // Without input bytes the child's standard input closes at once, empty.
    if (!stdin_) {
        input_end.reset();
    }
    return child.value().drain_and_wait(
        std::move(input_end), stdin_ ? std::string_view(*stdin_) : std::string_view(), true);
}

base::Result<Child> Command::spawn() const { return start(nullptr); }

base::Result<Child> Command::start(base::Fd* input_end) const {
    // Checked before any pipe exists, so a refused command opens no descriptors.
    if (std::optional<base::Error> invalid = invalid_setting()) {
        return *invalid;
    }
    std::optional<detail::Pipe> input;
    if (input_end != nullptr) {
        base::Result<detail::Pipe> made = detail::make_pipe();
        if (!made) {
            return made.error();
        }
        input = std::move(made).value();
    }
    base::Result<detail::Pipe> out = detail::make_pipe();
    if (!out) {
        return out.error();
    }
    base::Result<detail::Pipe> err = detail::make_pipe();
    if (!err) {
        return err.error();
    }
    const std::vector<std::string> environment = child_environment();
    // Only a watched run reads the clock for its start.
    const auto began = detail::observing() ? std::optional(base::RunClock::now()) : std::nullopt;
    // The value -1 stands for a standard input without a pipe, as spawn() wants it.
    const base::Result<int> pid = detail::launch(
        detail::LaunchRequest{program_, arguments_, environment, input ? input->read_end.get() : -1,
                              out.value().write_end.get(), err.value().write_end.get()});
    // The child holds its own copies now. Ours must go, or the output pipes
    // would never report their end.
    if (input) {
        // While our copy of the input's read end stayed open, writing to a child that has gone
        // would fill the pipe instead of failing with EPIPE.
        input->read_end.reset();
    }
    out.value().write_end.reset();
    err.value().write_end.reset();
    const bool background = input_end == nullptr;
    if (!pid) {
        // A failed launch is still reported as a run, with -1 for the process id and its end
        // following at once with the error text.
        if (began) {
            const std::uint64_t id = detail::observe_start(*this, -1, background, *began);
            detail::observe_end(id, std::nullopt, pid.error().message());
        }
        return pid.error();
    }
    // Handed over after the launch has succeeded, so on an error the caller's descriptor is left
    // as it was.
    if (input) {
        *input_end = std::move(input->write_end);
    }
    Child child(pid.value(), std::move(out.value().read_end), std::move(err.value().read_end),
                limit_, command_line());
    // Testing the stored time instead of asking observing() again keeps one decision for the whole
    // start.
    if (began) {
        child.observed_ = detail::observe_start(*this, pid.value(), background, *began);
    }
    return child;
}

}  // namespace process
