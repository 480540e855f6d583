#include "harness/select/plan.hpp"

#include <cstddef>

#include "harness/select/shuffle.hpp"

namespace harness {

std::vector<PlannedTest> plan_of(const Options& options, const Selection& selection,
                                 std::optional<std::uint64_t> shuffle_seed) {
    std::vector<PlannedTest> plan;
    plan.reserve(selection.tests.size());
    for (const TestDesc* test : selection.tests) {
        plan.push_back({test, reported_as_ignored(*test, options)});
    }
    if (!shuffle_seed) {
        return plan;
    }
    std::vector<PlannedTest> shuffled;
    shuffled.reserve(plan.size());
    for (const std::size_t position : shuffled_order(plan.size(), *shuffle_seed)) {
        shuffled.push_back(plan[position]);
    }
    return shuffled;
}

}  // namespace harness
