#include "harness/select/shuffle.hpp"

#include <chrono>
#include <numeric>
#include <utility>

namespace harness {
namespace {

// A number drawn evenly from [0, bound), bound > 0. Draws that fall into the
// uneven remainder at the top of the generator's range are drawn again.
std::uint64_t draw_below(std::mt19937_64& generator, std::uint64_t bound) {
    // 2^64 mod bound: the count of values at the bottom of the range to skip.
    const std::uint64_t skipped = (0 - bound) % bound;
    for (;;) {
        const std::uint64_t value = generator();
        if (value >= skipped) {
            return value % bound;
        }
    }
}

}  // namespace

std::uint64_t seed_from_clock() {
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count());
}

std::vector<std::size_t> shuffled_order(std::size_t count, std::uint64_t seed) {
    return ShuffledOrders(seed).next(count);
}

std::vector<std::size_t> ShuffledOrders::next(std::size_t count) {
    std::vector<std::size_t> order(count);
    std::iota(order.begin(), order.end(), std::size_t{0});
    for (std::size_t i = count; i > 1; --i) {
        const auto j = static_cast<std::size_t>(draw_below(generator_, i));
        std::swap(order[i - 1], order[j]);
    }
    return order;
}

}  // namespace harness
