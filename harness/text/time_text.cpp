/*
 * Both functions convert to floating point and let printf round to three decimals; the second then
 * trims that text.
 */
#include "harness/text/time_text.hpp"

#include <cstdio>

namespace harness {

std::string three_decimal_seconds(base::RunClock::duration elapsed) {
    char text[64];
    std::snprintf(text, sizeof text, "%.3f", std::chrono::duration<double>(elapsed).count());
    return text;
}

std::string trimmed_milliseconds(std::chrono::nanoseconds duration) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f",
                  std::chrono::duration<double, std::milli>(duration).count());
    std::string shown = text;
    // The point stops the trimming, so zeros of the whole part survive: 500.000 becomes 500. and
    // then 500.
    shown.erase(shown.find_last_not_of('0') + 1);
    if (shown.back() == '.') {
        shown.pop_back();
    }
    return shown;
}

}  // namespace harness
