// The short children of the stress load: what each one is started with and
// what it must leave behind, and the comparison of a finished run with that.
#pragma once

#include <optional>
#include <string>

#include "process/command.hpp"

namespace stress {

// How a child must end: with an exit code, or killed by a signal.
struct ExpectedEnd {
    bool by_signal = false;
    int number = 0;  // the exit code or the signal

    static ExpectedEnd exits_with(int code) { return {false, code}; }
    static ExpectedEnd killed_by(int signal) { return {true, signal}; }
    std::string describe() const;
};

struct Expected {
    std::string stdout_bytes;
    std::string stderr_bytes;
    ExpectedEnd end;
};

struct ShortRun {
    std::string label;  // names the run in messages, e.g. "mirror 4096 bytes"
    process::Command command;
    Expected expected;
};

// Run `run_index` of load test `test_index`: the kind of child (echoed input,
// chosen output and exit code, a signal death, large output, output without
// reading input) and its sizes vary with both indices, the same on every call.
ShortRun short_run(int test_index, int run_index);

// Every way `actual` differs from `expected` ("; "-separated), or nothing when
// it matches byte for byte.
std::optional<std::string> mismatch(const Expected& expected, const process::Output& actual);

}  // namespace stress
