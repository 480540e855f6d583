#include "harness/select/plan.hpp"

#include "harness/select/shuffle.hpp"

namespace harness {

std::vector<PlannedTest> plan_of(const Options& options, const Selection& selection,
                                 std::optional<std::uint64_t> shuffle_seed) {
    std::vector<PlannedTest> once;
    once.reserve(selection.tests.size());
    for (const TestDesc* test : selection.tests) {
        once.push_back({test, reported_as_ignored(*test, options)});
    }
    std::optional<ShuffledOrders> orders;
    if (shuffle_seed) {
        orders.emplace(*shuffle_seed);
    }
    const std::size_t repetitions = options.repeat.value_or(1);
    std::vector<PlannedTest> plan;
    plan.reserve(once.size() * repetitions);
    for (std::size_t repetition = 1; repetition <= repetitions; ++repetition) {
        const auto numbered = [&](PlannedTest planned) {
            if (options.repeat) {
                planned.repetition = repetition;
            }
            return planned;
        };
        if (!orders) {
            for (const PlannedTest& planned : once) {
                plan.push_back(numbered(planned));
            }
            continue;
        }
        for (const std::size_t position : orders->next(once.size())) {
            plan.push_back(numbered(once[position]));
        }
    }
    return plan;
}

}  // namespace harness
