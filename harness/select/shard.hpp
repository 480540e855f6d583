// Dealing the selected work out to shards. The unit dealt out is one run of
// one test: a test, or with --repeat a test and its repetition, so that many
// repetitions of one test spread over every shard.
//
// hash: a unit goes to shard floor(h * N / 2^64) + 1, where h is the 64-bit
// FNV-1a hash of its name as the reports write it ("native_deliver", or
// "native_deliver (repetition 3)"). The high bits of h pick the shard, since
// FNV-1a's low bits mix poorly. The hash is fixed here, not the standard
// library's, so every build and machine places a unit in the same shard.
//
// slice: the units, by repetition and then in name order, are dealt one to
// each shard in turn: unit i (from 0) goes to shard i mod N + 1.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "harness/cli/partition.hpp"
#include "harness/select/plan.hpp"
#include "harness/select/selection.hpp"

namespace harness {

// 64-bit FNV-1a of `text`.
std::uint64_t fnv1a_64(std::string_view text);

// The shard, from 1 to `count`, that `hash` places a unit of this name in.
std::size_t hash_shard(std::string_view name, std::size_t count);

struct Shard {
    Partition partition;
    // The tests with at least one run in the shard, in registry order; the
    // selected tests without one count as filtered out as well.
    Selection selection;
    // The shard's runs, by repetition and then in registry order (the
    // repetition is empty without --repeat).
    std::vector<PlannedTest> runs;
};

// The share of `selection` (repeated `repetitions` times, when given) that
// `partition` gives to its shard.
Shard deal_shard(const Selection& selection, std::optional<std::size_t> repetitions,
                 const Partition& partition);

// The runs of `plan` that `shard` holds, in the plan's order.
std::vector<PlannedTest> runs_in_shard(const std::vector<PlannedTest>& plan, const Shard& shard);

}  // namespace harness
