// The main suite: every scenario test passes against the stand-in tool.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "selftest/report.hpp"
#include "selftest/suite_run.hpp"

namespace {

using selftest::describe;

// The names from --list supply both the expected count and the expected set, so adding a scenario
// needs no edit here. A second run without arguments must then agree with that listing in its
// opening line, its summary and its result lines.
TEST(MainSuite, AllScenarioTestsPassAgainstTheStandIn) {
    const auto listed = selftest::listed_tests(NATIVE_ROOK_PATH);
    ASSERT_TRUE(listed.ok()) << listed.error().message();
    const std::size_t count = listed.value().size();

    const auto result = selftest::clean_command(NATIVE_ROOK_PATH).output();
    ASSERT_TRUE(result.ok()) << result.error().message();
    const auto& run = result.value();
    EXPECT_EQ(run.exit_code(), 0) << describe(run);

    const auto parsed = selftest::parse_report(run.stdout_bytes);
    ASSERT_TRUE(parsed.report) << parsed.error << "\n" << describe(run);
    const auto& report = *parsed.report;
    EXPECT_EQ(report.running_line, selftest::running_line(count));
    EXPECT_TRUE(report.failed_list.empty()) << describe(run);
    EXPECT_TRUE(
        selftest::summary_matches(report.summary, selftest::summary_head({.passed = count})))
        << report.summary;

    // Collected names are sorted because a parallel run may report in another order; the listing
    // must be in ascending order too. Comparing vectors rather than sets also catches a test
    // reported twice.
    std::vector<std::string> ran;
    for (const auto& line : report.results) {
        EXPECT_EQ(line.word, "ok") << line.name;
        ran.push_back(line.name);
    }
    std::sort(ran.begin(), ran.end());
    EXPECT_EQ(ran, listed.value()) << "the tests that ran are not the tests that --list names";
}

}  // namespace
