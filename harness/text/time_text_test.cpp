// Times as text: the digits a reader of the reports and the trace relies on.
#include "harness/text/time_text.hpp"

#include <gtest/gtest.h>

namespace harness {
namespace {

using namespace std::chrono_literals;

TEST(TimeText, SecondsHaveExactlyThreeDecimals) {
    // Rounding can carry into the whole part, as 999,999,999 ns gives 1.000, and long times stay
    // in seconds: three hours are 10800.000.
    const struct {
        base::RunClock::duration elapsed;
        const char* text;
    } cases[] = {
        {0ns, "0.000"},           {1ms, "0.001"},      {1499us, "0.001"}, {1500us, "0.002"},
        {999'999'999ns, "1.000"}, {61500ms, "61.500"}, {3h, "10800.000"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(three_decimal_seconds(c.elapsed), c.text) << c.elapsed.count() << " ns";
    }
}

TEST(TimeText, MillisecondsDropTrailingZerosButNoDigitOfTheWholePart) {
    // 100 ms keeps its zeros because they stand before the point, while 400 ns is 0.0004 ms,
    // rounds to 0.000 and is trimmed to a single 0, not to an empty text.
    const struct {
        std::chrono::nanoseconds duration;
        const char* text;
    } cases[] = {
        {500ms, "500"},  {100ms, "100"},    {10ms, "10"}, {250us, "0.25"},
        {1500us, "1.5"}, {1001us, "1.001"}, {0ns, "0"},   {400ns, "0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(trimmed_milliseconds(c.duration), c.text) << c.duration.count() << " ns";
    }
}

}  // namespace
}  // namespace harness
