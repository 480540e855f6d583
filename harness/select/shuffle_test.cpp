#include "harness/select/shuffle.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <numeric>
#include <vector>

namespace harness {
namespace {

TEST(Shuffle, TheSameSeedGivesTheSameOrderAndEveryPositionOnce) {
    for (const std::size_t count : {0U, 1U, 2U, 22U, 100U}) {
        SCOPED_TRACE(count);
        const auto order = shuffled_order(count, 42);
        EXPECT_EQ(order, shuffled_order(count, 42));
        std::vector<std::size_t> sorted = order;
        std::sort(sorted.begin(), sorted.end());
        std::vector<std::size_t> identity(count);
        std::iota(identity.begin(), identity.end(), std::size_t{0});
        EXPECT_EQ(sorted, identity);
    }
    EXPECT_NE(shuffled_order(22, 1), shuffled_order(22, 2));
}

// The order a seed gives is part of the program's behaviour: a seed printed by
// one run must repeat that run's order on any machine and with any standard
// library, and in later versions of this program. The generator's output is
// fixed by the C++ standard and the draw is our own, so these orders are too.
// (They were checked against a separate implementation of the standard's
// definition of mt19937_64, written from the standard's text.)
TEST(Shuffle, SeedsGiveTheOrdersTheyAlwaysGave) {
    EXPECT_EQ(shuffled_order(22, 7),
              (std::vector<std::size_t>{17, 4, 2, 8,  6, 14, 15, 19, 16, 3,  12,
                                        10, 0, 5, 13, 1, 9,  7,  21, 20, 18, 11}));
    EXPECT_EQ(shuffled_order(5, 0), (std::vector<std::size_t>{2, 0, 1, 3, 4}));
    EXPECT_EQ(shuffled_order(5, 18446744073709551615U), (std::vector<std::size_t>{1, 3, 2, 4, 0}));
}

// Every order of three tests is about equally likely over many seeds. A
// shuffle that swaps with any position, not only the ones not yet placed,
// favours some orders by half again as much; a draw by plain modulo is too
// slight to see at this size, which is why the draw rejects the remainder.
TEST(Shuffle, EveryOrderIsAboutEquallyLikely) {
    constexpr int kSeeds = 6000;
    std::map<std::vector<std::size_t>, int> seen;
    for (int seed = 0; seed < kSeeds; ++seed) {
        ++seen[shuffled_order(3, static_cast<unsigned>(seed))];
    }
    ASSERT_EQ(seen.size(), 6U);
    for (const auto& [order, times] : seen) {
        // Expected 1000 each; the bounds are more than five standard deviations wide.
        EXPECT_GT(times, 850) << ::testing::PrintToString(order);
        EXPECT_LT(times, 1150) << ::testing::PrintToString(order);
    }
}

}  // namespace
}  // namespace harness
