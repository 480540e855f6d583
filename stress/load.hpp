// The stress load: a registry of tests for the harness, each running a batch
// of short children and checking every result, some with a poller alive beside
// them that ends part-way or at the end in one of several ways.
#pragma once

#include <span>
#include <string_view>

#include "harness/core/test_desc.hpp"

namespace stress {

inline constexpr int kLoadTests = 24;
inline constexpr int kRunsPerTest = 14;

// How a test's poller ends.
enum class PollerEnd {
    none,           // the test has no poller
    waited,         // writes its lines, exits, and is waited for at the end
    exits_midway,   // exits by itself; polled with try_wait half-way through
    killed_midway,  // runs until killed half-way through
    killed_at_end,  // runs until killed at the end
    released,       // still writing when the test lets go of it unreaped
};

PollerEnd poller_end_of(int test_index);
std::string_view poller_end_name(PollerEnd end);

// One test per index, named "load_NN" or "load_NN_poller_<end>", in name order.
// Each passing test prints one "checked ..." line per short run and one
// "poller ..." line per poller.
std::span<const harness::TestDesc> load_registry();

// Two tests that each run a planned child with one thing of its expected
// result wrong ("sabotaged_byte": one byte of standard output,
// "sabotaged_exit_code": the exit code): both must fail, naming the difference.
std::span<const harness::TestDesc> sabotaged_registry();

}  // namespace stress
