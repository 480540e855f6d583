// The shuffled start order: a permutation drawn from a seed, the same on every
// machine and with every standard library, so that a seed printed by one run
// repeats its order anywhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace harness {

// A seed from the clock, for a shuffle without a seed of its own.
std::uint64_t seed_from_clock();

// The positions 0..count-1 in the order drawn from `seed`: a Fisher-Yates
// shuffle over std::mt19937_64 (whose output the C++ standard fixes) with a
// bounded draw by rejection, not std::shuffle or a distribution, whose
// results differ between standard libraries.
std::vector<std::size_t> shuffled_order(std::size_t count, std::uint64_t seed);

}  // namespace harness
