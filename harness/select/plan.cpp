/*
 * Marks each selected test as ignored or to be run, then lays those entries out once per
 * repetition. One generator serves all repetitions, so each later order continues the number
 * stream instead of repeating the first order.
 */
#include "harness/select/plan.hpp"

#include <numeric>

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
    // Without --repeat there is a single pass, and the entries keep an empty repetition rather
    // than 1.
    const std::size_t repetitions = options.repeat.value_or(1);
    std::vector<PlannedTest> plan;
    plan.reserve(once.size() * repetitions);
    for (std::size_t repetition = 1; repetition <= repetitions; ++repetition) {
        std::vector<std::size_t> order(once.size());
        if (orders) {
            order = orders->next(once.size());
        } else {
            std::iota(order.begin(), order.end(), std::size_t{0});
        }
        // The order holds positions in `once`, so an entry's ignore mark moves with its test.
        for (const std::size_t position : order) {
            PlannedTest planned = once[position];
            if (options.repeat) {
                planned.repetition = repetition;
            }
            plan.push_back(planned);
        }
    }
    return plan;
}

}  // namespace harness
