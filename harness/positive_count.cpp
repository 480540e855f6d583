/*
 * Turns decimal text into an unsigned number or the reason it is not one. Both public parsers
 * share one digit loop, and the one for counts also rejects zero.
 */
#include "harness/positive_count.hpp"

#include <limits>

namespace harness {

namespace {

template <class Number>
std::variant<Number, CountError> parse_decimal(std::string_view text) {
    if (text.empty()) return CountError::empty;
    constexpr Number max = std::numeric_limits<Number>::max();
    Number value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return CountError::not_a_number;
        const auto digit = static_cast<Number>(c - '0');
        // Tested before multiplying, since unsigned numbers wrap silently. With a maximum of 255
        // and the digit 6, the limit is 249 / 10 = 24, so 25 is refused (256) and 24 goes on to
        // 246.
        if (value > (max - digit) / 10) return CountError::too_large;
        value = value * 10 + digit;
    }
    return value;
}

}  // namespace

std::variant<std::size_t, CountError> parse_positive_count(std::string_view text) {
    const auto parsed = parse_decimal<std::size_t>(text);
    // Zero is judged by value, so "000" is caught too.
    if (const auto* value = std::get_if<std::size_t>(&parsed); value != nullptr && *value == 0)
        return CountError::zero;
    return parsed;
}

std::variant<std::uint64_t, CountError> parse_whole_number(std::string_view text) {
    return parse_decimal<std::uint64_t>(text);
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
