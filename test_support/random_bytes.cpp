#include "test_support/random_bytes.hpp"

#include <algorithm>
#include <cstring>
#include <random>

namespace test_support {

// Eight bytes per draw, which keeps the sanitized builds quick.
std::string random_bytes(std::size_t size, std::uint64_t seed) {
    std::mt19937_64 generator(seed);
    std::string bytes(size, '\0');
    for (std::size_t at = 0; at < size; at += sizeof(std::uint64_t)) {
        const std::uint64_t draw = generator();
        std::memcpy(bytes.data() + at, &draw, std::min(sizeof draw, size - at));
    }
    return bytes;
}

}  // namespace test_support
