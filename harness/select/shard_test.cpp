#include "harness/select/shard.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "test_support/harness_run.hpp"

namespace harness {
namespace {

using test_support::kRealRegistryNames;

Selection everything() {
    Selection selection;
    for (const TestDesc& test : kRealRegistryNames) {
        selection.tests.push_back(&test);
    }
    return selection;
}

using DealtRun = std::pair<const TestDesc*, std::optional<std::size_t>>;

TEST(Shard, Fnv1aIsTheStandardHash) {
    // The published FNV-1a 64 test values: the hash is fixed, not the library's.
    EXPECT_EQ(fnv1a_64(""), 0xcbf29ce484222325ULL);
    EXPECT_EQ(fnv1a_64("a"), 0xaf63dc4c8601ec8cULL);
    EXPECT_EQ(fnv1a_64("foobar"), 0x85944171f73967e8ULL);
    // The shard comes from the high bits: the top of the range is the last shard.
    EXPECT_EQ(hash_shard("a", 1), 1U);
    EXPECT_EQ(hash_shard("a", 2), 2U);  // 0xaf... is in the upper half
    EXPECT_EQ(hash_shard("foobar", 2), 2U);
    EXPECT_EQ(hash_shard("", 4), 4U);  // 0xcb... is in the last quarter
    // floor(h * N / 2^64) in full 128-bit precision, for any N.
    EXPECT_EQ(hash_shard("a", 1000), 686U);
    EXPECT_EQ(hash_shard("a", (std::size_t{1} << 40) + 7), 753294658699U);
    EXPECT_EQ(hash_shard("foobar", 3), 2U);
    EXPECT_EQ(hash_shard("foobar", (std::size_t{1} << 63) + 5), 4812695130666218487U);
}

// Every shard of every split, for both methods and with and without
// repetitions: each run is dealt to exactly one shard, the tests without a run
// in a shard count as filtered out there, and slice's shards differ in size
// by at most one.
TEST(Shard, EveryRunLandsInExactlyOneShard) {
    const Selection selection = everything();
    for (const PartitionMethod method : {PartitionMethod::slice, PartitionMethod::hash}) {
        for (const std::optional<std::size_t> repetitions :
             {std::optional<std::size_t>(), std::optional<std::size_t>(20)}) {
            for (const std::size_t count : {1U, 2U, 3U, 5U, 30U}) {
                SCOPED_TRACE(std::to_string(count) + " shards, " +
                             (method == PartitionMethod::hash ? "hash" : "slice") +
                             (repetitions ? ", 20 repetitions" : ""));
                std::map<DealtRun, std::size_t> dealt;
                std::size_t smallest = SIZE_MAX;
                std::size_t largest = 0;
                for (std::size_t k = 1; k <= count; ++k) {
                    const Shard shard = deal_shard(selection, repetitions, {method, k, count});
                    std::set<const TestDesc*> with_a_run;
                    for (const PlannedTest& run : shard.runs) {
                        ++dealt[{run.test, run.repetition}];
                        with_a_run.insert(run.test);
                        EXPECT_EQ(run.repetition.has_value(), repetitions.has_value());
                    }
                    EXPECT_EQ(std::set<const TestDesc*>(shard.selection.tests.begin(),
                                                        shard.selection.tests.end()),
                              with_a_run);
                    EXPECT_EQ(shard.selection.tests.size() + shard.selection.filtered_out,
                              std::size(kRealRegistryNames));
                    smallest = std::min(smallest, shard.runs.size());
                    largest = std::max(largest, shard.runs.size());
                }
                EXPECT_EQ(dealt.size(), std::size(kRealRegistryNames) * repetitions.value_or(1));
                for (const auto& [run, times] : dealt) {
                    EXPECT_EQ(times, 1U) << run.first->name;
                }
                if (method == PartitionMethod::slice) {
                    EXPECT_LE(largest - smallest, 1U);
                }
            }
        }
    }
}

TEST(Shard, SliceDealsInNameOrderByRepetition) {
    const Shard second = deal_shard(everything(), std::nullopt, {PartitionMethod::slice, 2, 3});
    std::vector<std::string_view> names;
    for (const TestDesc* test : second.selection.tests) {
        names.push_back(test->name);
    }
    // Positions 1, 4, 7, ... of the registry.
    EXPECT_EQ(
        names,
        (std::vector<std::string_view>{
            "native_cleanup_session_empty", "native_deliver_with_both_args_backward_compat",
            "native_live_commune_with_explicit_id", "native_live_signoff_with_true_as_first_arg",
            "native_reply", "native_session_resume_empty", "native_spool_fallback"}));
    EXPECT_EQ(second.selection.filtered_out, 15U);

    // Ten thousand repetitions of one test spread over every shard, evenly.
    Selection one;
    one.tests = {&kRealRegistryNames[6]};
    one.filtered_out = 21;
    for (std::size_t k = 1; k <= 4; ++k) {
        const Shard shard = deal_shard(one, 10000, {PartitionMethod::slice, k, 4});
        ASSERT_EQ(shard.runs.size(), 2500U);
        EXPECT_EQ(shard.runs.front().repetition, k);
        EXPECT_EQ(shard.selection.filtered_out, 21U);
        const Shard hashed = deal_shard(one, 10000, {PartitionMethod::hash, k, 4});
        EXPECT_GT(hashed.runs.size(), 2000U);
        EXPECT_LT(hashed.runs.size(), 3000U);
    }
}

// A test stays in its hash shard whatever else is selected.
TEST(Shard, HashPlacesATestByItsNameAlone) {
    const Selection all = everything();
    Selection fewer;
    for (const TestDesc* test : all.tests) {
        if (std::string_view(test->name).find("deliver") != std::string_view::npos) {
            fewer.tests.push_back(test);
        } else {
            ++fewer.filtered_out;
        }
    }
    for (std::size_t k = 1; k <= 3; ++k) {
        const Partition partition{PartitionMethod::hash, k, 3};
        const Shard whole = deal_shard(all, std::nullopt, partition);
        const Shard narrowed = deal_shard(fewer, std::nullopt, partition);
        std::vector<const TestDesc*> expected;
        for (const TestDesc* test : whole.selection.tests) {
            if (std::string_view(test->name).find("deliver") != std::string_view::npos) {
                expected.push_back(test);
            }
        }
        EXPECT_EQ(narrowed.selection.tests, expected) << k;
        EXPECT_EQ(narrowed.selection.filtered_out, 22U - expected.size());
        for (const TestDesc* test : whole.selection.tests) {
            EXPECT_EQ(hash_shard(test->name, 3), k) << test->name;
        }
    }
}

TEST(Shard, TheShardsRunsKeepThePlansOrder) {
    const Shard shard = deal_shard(everything(), 2, {PartitionMethod::slice, 1, 2});
    std::vector<PlannedTest> plan;
    for (std::size_t repetition = 2; repetition >= 1; --repetition) {
        for (const TestDesc& test : kRealRegistryNames) {
            plan.push_back({&test, false, repetition});
        }
    }
    const std::vector<PlannedTest> kept = runs_in_shard(plan, shard);
    ASSERT_EQ(kept.size(), 22U);
    // Repetition 2 stood first in the plan; slice gave shard 1 the even
    // positions of each repetition (22 is even).
    EXPECT_EQ(kept.front().repetition, 2U);
    EXPECT_EQ(kept.front().test, &kRealRegistryNames[0]);
    EXPECT_EQ(kept[1].test, &kRealRegistryNames[2]);
    EXPECT_EQ(kept.back().repetition, 1U);
    EXPECT_EQ(kept.back().test, &kRealRegistryNames[20]);
}

}  // namespace
}  // namespace harness
