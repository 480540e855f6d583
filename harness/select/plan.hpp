// The plan of a run: the selected tests in the order they start, each marked
// when it is to be reported as ignored instead of run. With --repeat N the
// selection stands in the plan N times, one repetition after the other.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "harness/cli/options.hpp"
#include "harness/core/test_desc.hpp"
#include "harness/select/selection.hpp"

namespace harness {

struct PlannedTest {
    const TestDesc* test = nullptr;
    bool ignore = false;  // reported as ignored without running
    // From 1 with --repeat; empty without.
    std::optional<std::size_t> repetition = {};
};

// Registry order, or with a shuffle seed the order drawn from it; with
// repetitions, each repetition in an order of its own drawn from the same
// seed, the first one as a run without --repeat has it.
std::vector<PlannedTest> plan_of(const Options& options, const Selection& selection,
                                 std::optional<std::uint64_t> shuffle_seed);

}  // namespace harness
