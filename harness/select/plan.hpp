// The plan of a run: the selected tests in the order they start, each marked
// when it is to be reported as ignored instead of run.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "harness/cli/options.hpp"
#include "harness/select/selection.hpp"
#include "harness/test_desc.hpp"

namespace harness {

struct PlannedTest {
    const TestDesc* test = nullptr;
    bool ignore = false;  // reported as ignored without running
};

// Registry order, or with a shuffle seed the order drawn from it.
std::vector<PlannedTest> plan_of(const Options& options, const Selection& selection,
                                 std::optional<std::uint64_t> shuffle_seed);

}  // namespace harness
