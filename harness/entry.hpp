// The harness entry: parses the command line, selects tests from a constant
// registry, runs them on worker threads, prints the report to standard output
// and returns the process exit status (0, or 101 when a test failed or the
// command line was refused).
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "harness/console/console.hpp"
#include "harness/core/test_desc.hpp"
#include "harness/refusal.hpp"
#include "harness/run/coordinator.hpp"
#include "harness/run_host.hpp"

namespace harness {

// `args` are the process arguments, the program path first (it may be absent).
// `tool_path` is the path of the tool under test, fixed when the program was
// built (see RunHost::tool_path).
int run(std::span<const std::string> args, std::span<const TestDesc> registry,
        std::string_view tool_path);

// The same on a given console: the report, console output and the
// environment go through it. While it runs, std::cout, std::cerr and std::clog
// are routed through the harness's output capture. `config` gives what the
// command line does not (see CoordinatorConfig), and `host` how the run stands
// in its process; the program's own entry above runs with `own_process` set.
int run(std::span<const std::string> args, std::span<const TestDesc> registry, Console& console,
        const CoordinatorConfig& config = {}, const RunHost& host = {});

}  // namespace harness
