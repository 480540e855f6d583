// The shuffled start order: a permutation drawn from a seed, the same on every
// machine and with every standard library, so that a seed printed by one run
// repeats its order anywhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

namespace harness {

// A seed from the clock, for a shuffle without a seed of its own.
std::uint64_t seed_from_clock();

// The positions 0..count-1 in the order drawn from `seed`: a Fisher-Yates
// shuffle over std::mt19937_64 (whose output the C++ standard fixes) with a
// bounded draw by rejection, not std::shuffle or a distribution, whose
// results differ between standard libraries.
std::vector<std::size_t> shuffled_order(std::size_t count, std::uint64_t seed);

// Orders drawn one after another from one seed, as the repetitions of a
// shuffled run take them: the first is shuffled_order(count, seed), and each
// next one goes on from the same generator, so one seed repeats every order.
class ShuffledOrders {
public:
    explicit ShuffledOrders(std::uint64_t seed) : generator_(seed) {}
    std::vector<std::size_t> next(std::size_t count);

private:
    std::mt19937_64 generator_;
};

}  // namespace harness
