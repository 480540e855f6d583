#include "harness/cli/repeat_concurrency.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace harness {
namespace {

struct ConcurrencyCase {
    std::size_t processors;
    std::optional<std::size_t> descriptor_limit;
    std::size_t expected;
};

TEST(RepeatConcurrency, SeveralRunsPerProcessorWithinTheDescriptorLimit) {
    const std::vector<ConcurrencyCase> cases = {
        // Processors times 16 while the descriptors hold them.
        {1, 1024, 16},
        {2, 1024, 32},
        {2, std::nullopt, 32},
        {3, 4096, 48},
        // (1024 - 64) / 16 = 60 runs fit in the usual soft limit of 1024.
        {4, 1024, 60},
        {8, 1024, 60},
        {64, std::nullopt, 1024},
        // A tight limit never takes the count below one run per processor,
        // which a run without --repeat would use anyway.
        {2, 256, 12},
        {8, 256, 12},
        {16, 256, 16},
        {64, 1024, 64},
        {4, 64, 4},
        {4, 0, 4},
        // No processors known counts as one.
        {0, 1024, 16},
    };
    for (const ConcurrencyCase& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << c.processors << " processors, "
                     << ::testing::PrintToString(c.descriptor_limit) << " descriptors");
        EXPECT_EQ(repeat_concurrency(c.processors, c.descriptor_limit), c.expected);
    }
}

}  // namespace
}  // namespace harness
