// Which share of the selected work a run takes when the work is split over
// several machines or jobs: `--partition hash:K/N` or `slice:K/N`, or the
// sharding variables that test engines set (those deal out as slice does).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace harness {

enum class PartitionMethod {
    // A unit goes to the shard that its name's hash picks, whatever else is
    // selected: a test stays in its shard when filters change.
    hash,
    // The units are dealt out in name order, one to each shard in turn: the
    // shards' sizes differ by at most one.
    slice,
};

struct Partition {
    PartitionMethod method = PartitionMethod::slice;
    std::size_t shard = 1;  // the shard this run takes, from 1 to count
    std::size_t count = 1;  // how many shards the work is split into

    bool operator==(const Partition&) const = default;
};

// "hash:K/N" or "slice:K/N", K from 1 to N; the error says what is wanted.
base::Result<Partition> parse_partition(std::string_view text);

// The option's own spelling, "slice:2/3".
std::string partition_text(const Partition& partition);

}  // namespace harness
