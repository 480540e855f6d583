/*
 * Deals runs to shards by hashing their names or by counting positions, and keeps those that fall
 * to the requested shard. Each shard can be computed on its own because the dealing depends only
 * on the selection, the repetitions and the partition. The result then serves to cut a separately
 * ordered plan down to the shard's runs.
 */
#include "harness/select/shard.hpp"

#include <algorithm>
#include <iterator>
#include <set>
#include <string>
#include <utility>

namespace harness {
namespace {

// The name of a run as the reports write it, which is what hash places.
std::string unit_name(std::string_view test, std::optional<std::size_t> repetition) {
    std::string name(test);
    if (repetition) {
        name += " (repetition " + std::to_string(*repetition) + ")";
    }
    return name;
}

// The high 64 bits of the 128-bit product a * b.
std::uint64_t high_of_product(std::uint64_t a, std::uint64_t b) {
    constexpr std::uint64_t kLow = 0xffffffffULL;
    const std::uint64_t low_low = (a & kLow) * (b & kLow);
    const std::uint64_t high_low = (a >> 32) * (b & kLow);
    const std::uint64_t low_high = (a & kLow) * (b >> 32);
    const std::uint64_t high_high = (a >> 32) * (b >> 32);
    // Cannot overflow: at most 2 * (2^32 - 1) + (2^32 - 1)^2, which is exactly 2^64 - 1.
    const std::uint64_t middle = (low_low >> 32) + (high_low & kLow) + low_high;
    return high_high + (high_low >> 32) + (middle >> 32);
}

}  // namespace

std::uint64_t fnv1a_64(std::string_view text) {
    std::uint64_t hash = 14695981039346656037ULL;
    for (const char c : text) {
        // Where char is signed, a byte above 127 would otherwise sign-extend and change the upper
        // bits of the hash, so machines would disagree on the shard.
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ULL;
    }
    return hash;
}

std::size_t hash_shard(std::string_view name, std::size_t count) {
    // The high half of hash * count is always below count, so adding 1 gives 1 to count. For count
    // 2, a hash in the upper half of the range gives 1 + 1 = 2.
    return static_cast<std::size_t>(high_of_product(fnv1a_64(name), count)) + 1;
}

Shard deal_shard(const Selection& selection, std::optional<std::size_t> repetitions,
                 const Partition& partition) {
    Shard shard;
    shard.partition = partition;
    std::set<const TestDesc*> holding;
    std::size_t position = 0;
    for (std::size_t repetition = 1; repetition <= repetitions.value_or(1); ++repetition) {
        for (const TestDesc* test : selection.tests) {
            const std::optional<std::size_t> shown =
                repetitions ? std::optional(repetition) : std::nullopt;
            const std::size_t dealt_to =
                partition.method == PartitionMethod::hash
                    ? hash_shard(unit_name(test->name, shown), partition.count)
                    : position % partition.count + 1;
            // Advances for runs of other shards too, and is not reset between repetitions. With 3
            // tests and 2 shards, repetition 2 starts at position 3 and so in shard 2.
            ++position;
            if (dealt_to == partition.shard) {
                shard.runs.push_back(PlannedTest{test, false, shown});
                holding.insert(test);
            }
        }
    }
    shard.selection.filtered_out = selection.filtered_out;
    // Goes through the selection again because the set is ordered by address, not by registry
    // position.
    for (const TestDesc* test : selection.tests) {
        if (holding.contains(test)) {
            shard.selection.tests.push_back(test);
        } else {
            ++shard.selection.filtered_out;
        }
    }
    return shard;
}

std::vector<PlannedTest> runs_in_shard(const std::vector<PlannedTest>& plan, const Shard& shard) {
    // The ignore mark is left out of the key: deal_shard sets it to false throughout, while the
    // plan's entries carry the real one and are what gets copied.
    std::set<std::pair<const TestDesc*, std::optional<std::size_t>>> held;
    for (const PlannedTest& run : shard.runs) {
        held.emplace(run.test, run.repetition);
    }
    std::vector<PlannedTest> kept;
    std::copy_if(plan.begin(), plan.end(), std::back_inserter(kept), [&](const PlannedTest& run) {
        return held.contains({run.test, run.repetition});
    });
    return kept;
}

}  // namespace harness
