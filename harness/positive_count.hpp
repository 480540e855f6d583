// Parsing of a positive whole number, as --test-threads and the thread-count
// environment variable require.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace harness {

// Why a text is not a count.
enum class CountError { empty, not_a_number, too_large, zero };

// Plain decimal digits only: no sign, no spaces.
std::variant<std::size_t, CountError> parse_positive_count(std::string_view text);

// The same, for a 64-bit number that may be zero (a seed, for example).
std::variant<std::uint64_t, CountError> parse_whole_number(std::string_view text);

// A short description of the error for `text`, e.g. "'x' is not a decimal number".
std::string describe(CountError error, std::string_view text);

}  // namespace harness
