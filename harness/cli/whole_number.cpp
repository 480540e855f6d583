/*
 * Turns decimal text into an unsigned number, digit by digit, through one template that both
 * public functions instantiate with their own type.
 */
#include "harness/cli/whole_number.hpp"

#include <limits>
#include <string>

namespace harness {

namespace {

template <class Number>
base::Result<Number> parse_decimal(std::string_view text) {
    const auto quoted = [text] { return "'" + std::string(text) + "'"; };
    // Without this check the loop would not run and empty text would parse as 0.
    if (text.empty()) {
        return base::Error("the value is empty");
    }
    constexpr Number kMax = std::numeric_limits<Number>::max();
    Number value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return base::Error(quoted() + " is not a decimal number");
        }
        const auto digit = static_cast<Number>(c - '0');
        // Checked before multiplying, since unsigned arithmetic wraps silently. If the maximum
        // were 255 and value 25, digit 5 would pass (250 / 10 = 25) and digit 6 be refused (249 /
        // 10 = 24).
        if (value > (kMax - digit) / 10) {
            return base::Error(quoted() + " is too large");
        }
        value = value * 10 + digit;
    }
    return value;
}

}  // namespace

base::Result<std::size_t> parse_count(std::string_view text) {
    return parse_decimal<std::size_t>(text);
}

base::Result<std::uint64_t> parse_whole_number(std::string_view text) {
    return parse_decimal<std::uint64_t>(text);
}

}  // namespace harness
