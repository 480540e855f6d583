#include "harness/positive_count.hpp"

#include <limits>

namespace harness {

std::variant<std::size_t, CountError> parse_positive_count(std::string_view text) {
    if (text.empty()) return CountError::empty;
    constexpr std::size_t max = std::numeric_limits<std::size_t>::max();
    std::size_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return CountError::not_a_number;
        const auto digit = static_cast<std::size_t>(c - '0');
        if (value > (max - digit) / 10) return CountError::too_large;
        value = value * 10 + digit;
    }
    if (value == 0) return CountError::zero;
    return value;
}

std::string describe(CountError error, std::string_view text) {
    const std::string quoted = "'" + std::string(text) + "'";
    switch (error) {
        case CountError::empty: return "the value is empty";
        case CountError::not_a_number: return quoted + " is not a decimal number";
        case CountError::too_large: return quoted + " is too large";
        case CountError::zero: return quoted + " is zero";
    }
    return quoted + " is not a count";
}

}  // namespace harness
