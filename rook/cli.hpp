// The command table, the help text and dispatch: the tool's command line.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "rook/context.hpp"

namespace rook {

struct CommandDef {
    std::string_view name;      // one word, or "live <sub>"
    std::string_view synopsis;  // arguments after the name
    std::string_view help;      // what it does, its markers and exit codes
    int (*run)(Context&, std::span<const std::string>);
};

std::span<const CommandDef> command_table();

// The full help: usage, every command, the environment and the exit codes.
std::string help_text();

// Runs the command named by `args` (the process arguments without the
// program name) and returns the exit code: 0 success, 1 failure (message on
// standard error), 2 a command line the tool does not understand (usage text
// on standard error).
int dispatch(Context& ctx, std::span<const std::string> args);

}  // namespace rook
