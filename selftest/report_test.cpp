// Reading a run's report back: the long-running warning among the result
// lines, and a result line cut short.
#include "selftest/report.hpp"

#include <gtest/gtest.h>

namespace {

TEST(ReportParser, PlacesTheLongRunningWarningAmongTheResultLines) {
    const auto parsed = selftest::parse_report(
        "\nrunning 2 tests\n"
        "test quick ... ok\n"
        "test slow has been running for over 60 seconds\n"
        "test slow ... ok\n"
        "\ntest result: ok. 2 passed; 0 failed; 0 ignored; 0 measured; 0 filtered out;"
        " finished in 61.00s\n\n");
    // Fatal checks here and for the two sizes, because the lines below dereference the report and
    // index its first warning.
    ASSERT_TRUE(parsed.report) << parsed.error;
    ASSERT_EQ(parsed.report->results.size(), 2u);
    ASSERT_EQ(parsed.report->long_running.size(), 1u);
    EXPECT_EQ(parsed.report->long_running[0].name, "slow");
    EXPECT_EQ(parsed.report->long_running[0].seconds, 60u);
    // Only quick's result precedes the warning and slow's own comes after it, so the position is 1
    // of 2 results.
    EXPECT_EQ(parsed.report->long_running[0].results_before, 1u);
}

TEST(ReportParser, RefusesAnUnfinishedResultLine) {
    // The input ends after "... ", with neither an outcome nor a newline.
    const auto parsed = selftest::parse_report("\nrunning 1 test\ntest quick ... ");
    EXPECT_FALSE(parsed.report);
    // The error quotes the cut line whole, trailing space included.
    EXPECT_EQ(parsed.error, "unfinished result line: test quick ... ");
}

}  // namespace
