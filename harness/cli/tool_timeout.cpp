/*
 * Reads the tool's time limit from decimal text into whole nanoseconds, using integers alone so
 * that no rounding of floating point enters. parse_tool_timeout separates "no limit" from an
 * error; tool_timeout_from_environment applies it once to the process's environment and keeps the
 * result.
 */
#include "harness/cli/tool_timeout.hpp"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace harness {
namespace {

constexpr std::int64_t kNanosPerSecond = 1'000'000'000;
constexpr std::int64_t kMaxSeconds = 1'000'000'000;

// Whole nanoseconds of a plain decimal number; empty when the text is not one
// or lies outside (0, kMaxSeconds].
std::optional<std::int64_t> decimal_nanoseconds(std::string_view text) {
    const std::size_t point = text.find('.');
    const std::string_view whole = text.substr(0, point);
    const std::string_view fraction =
        point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
    const auto all_digits = [](std::string_view digits) {
        return digits.find_first_not_of("0123456789") == std::string_view::npos;
    };
    // A number may lack either side of the point, as in "5." or ".25", but not both.
    if (whole.empty() && fraction.empty()) {
        return std::nullopt;
    }
    if (!all_digits(whole) || !all_digits(fraction)) {
        return std::nullopt;
    }

    std::int64_t seconds = 0;
    for (const char digit : whole) {
        seconds = seconds * 10 + (digit - '0');
        // Checking after each digit keeps the product small, so a long row of digits cannot
        // overflow.
        if (seconds > kMaxSeconds) {
            return std::nullopt;
        }
    }
    std::int64_t nanos = 0;
    // The first decimal digit is worth 100,000,000 ns and each later one a tenth of that: ".25"
    // gives 200,000,000 + 50,000,000. After nine digits the scale reaches 0.
    std::int64_t scale = kNanosPerSecond / 10;
    bool finer = false;  // a non-zero digit beyond nanoseconds
    for (const char digit : fraction) {
        if (scale > 0) {
            nanos += (digit - '0') * scale;
            scale /= 10;
        } else if (digit != '0') {
            finer = true;
        }
    }
    const std::int64_t total = seconds * kNanosPerSecond + nanos;
    // The loop lets exactly kMaxSeconds through, so "1000000000.5" is refused only here.
    if (total > kMaxSeconds * kNanosPerSecond) {
        return std::nullopt;
    }
    if (total == 0) {
        // "0.0000000001" is positive but below a nanosecond, so it becomes 1 ns; "0.0" is refused.
        return finer ? std::optional<std::int64_t>(1) : std::nullopt;
    }
    return total;
}

}  // namespace

base::Result<ToolTimeout> parse_tool_timeout(std::optional<std::string_view> value) {
    if (!value || value->empty()) {
        return ToolTimeout{};
    }
    if (const auto nanos = decimal_nanoseconds(*value)) {
        return ToolTimeout{std::chrono::nanoseconds(*nanos)};
    }
    return base::Error(std::string(kToolTimeoutVariable) + " is '" + std::string(*value) +
                       "', but it should be a positive number of seconds");
}

ToolTimeout tool_timeout_from_environment() {
    // The program never changes its own environment, so one reading serves.
    static const ToolTimeout limit = [] {
        const char* value = std::getenv(std::string(kToolTimeoutVariable).c_str());
        const auto parsed = parse_tool_timeout(
            value != nullptr ? std::optional<std::string_view>(value) : std::nullopt);
        // An invalid value gives no limit here, as this function has no way to report an error.
        return parsed ? parsed.value() : ToolTimeout{};
    }();
    return limit;
}

}  // namespace harness
