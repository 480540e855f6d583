// Parsing of a whole number written in plain decimal digits, as --test-threads,
// the thread-count environment variable and --shuffle-seed take it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/result.hpp"

namespace harness {

// Plain decimal digits only: no sign, no spaces; zero included. The error says
// why `text` is not such a number, e.g. "'x' is not a decimal number".
base::Result<std::size_t> parse_count(std::string_view text);

// The same, for a 64-bit number (a seed, for example).
base::Result<std::uint64_t> parse_whole_number(std::string_view text);

}  // namespace harness
