// Running a built test program (or the fault tool) the way a developer would,
// but with the environment settings that would change its report cleared, so
// that each end-to-end test states exactly what the program sees.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "process/command.hpp"

namespace selftest {

// An invocation of `program` without the variables that select a fault or ask
// for its reports, carry a session id, change the harness's thread count or
// output capture, enable the experimental options, name a tool (which adds
// a warning), or speak a test engine's protocol (a shard, its files, a filter).
process::Command clean_command(std::string_view program);

// The run's exit code and both streams, for a test's failure message.
std::string describe(const process::Output& run);

// The names of the tests that `program` holds, in registry order, read from
// its terse listing (`--list -q`). The end-to-end tests take the scenario
// names and their number from the program instead of keeping a copy; the
// registry's own test holds the one list to compare with. A listing that
// fails, or that names no test, is an error.
base::Result<std::vector<std::string>> listed_tests(std::string_view program);

}  // namespace selftest
