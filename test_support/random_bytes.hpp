// Input for the tests that pass bytes through children and pipes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace test_support {

// `size` bytes of every value, in an order fixed by `seed`.
std::string random_bytes(std::size_t size, std::uint64_t seed);

}  // namespace test_support
