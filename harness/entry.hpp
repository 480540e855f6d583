// The harness entry: parses the command line, selects tests from a constant
// registry, runs them on worker threads, prints the report to standard output
// and returns the process exit status (0, or 101 when a test failed or the
// command line was refused).
#pragma once

#include <chrono>
#include <span>
#include <string>

#include "harness/console.hpp"
#include "harness/test_desc.hpp"

namespace harness {

// The exit status of a run in which a test failed, or that was refused.
inline constexpr int kFailureStatus = 101;

// `args` are the process arguments, the program path first (it may be absent).
int run(std::span<const std::string> args, std::span<const TestDesc> registry);

struct RunTuning {
    // With more than one test at a time, a test still running this long after
    // its start is reported once.
    std::chrono::steady_clock::duration long_running_after = std::chrono::seconds(60);
    // The run owns this process, as the program's own entry does: while its
    // tests run it takes SIGINT, SIGTERM and SIGHUP; after the summary, and
    // when it is cut short, it ends every tool process and removes every
    // sandbox its tests left behind; and a run cut short ends the process
    // itself (by the signal, or with status 101 when the report could not be
    // written), since tests it left running may still be using it.
    bool own_process = false;
    // How long tool processes get to end after SIGTERM before SIGKILL.
    std::chrono::milliseconds end_grace = std::chrono::milliseconds(500);
};

// The same on a given console: the report, console output and the
// environment go through it. While it runs, std::cout, std::cerr and std::clog
// are routed through the harness's output capture.
int run(std::span<const std::string> args, std::span<const TestDesc> registry, Console& console,
        const RunTuning& tuning = {});

}  // namespace harness
