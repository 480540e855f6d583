// Running a built test program (or the fault tool) the way a developer would,
// but with the environment settings that would change its report cleared, so
// that each end-to-end test states exactly what the program sees.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "process/command.hpp"

namespace selftest {

// An invocation of `program` without the variables that select a fault, carry
// a session id, or change the harness's thread count or output capture.
process::Command clean_command(std::string_view program);

// The run's exit code and both streams, for a test's failure message.
std::string describe(const process::Output& run);

// The lines of `text`, without their line feeds.
std::vector<std::string> lines_of(const std::string& text);

}  // namespace selftest
