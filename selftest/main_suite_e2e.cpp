// The main suite: every scenario test passes against the stand-in tool.

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "selftest/report.hpp"
#include "selftest/suite_run.hpp"

namespace {

using selftest::describe;

// The test names that --list prints, in its order.
std::vector<std::string> listed_names() {
    std::vector<std::string> names;
    const auto result = selftest::clean_command(NATIVE_ROOK_PATH).arg("--list").output();
    if (!result.ok()) return names;
    std::istringstream in(result.value().stdout_bytes);
    for (std::string line; std::getline(in, line);) {
        if (line.ends_with(": test")) names.push_back(line.substr(0, line.size() - 6));
    }
    return names;
}

TEST(MainSuite, AllScenarioTestsPassAgainstTheStandIn) {
    const auto result = selftest::clean_command(NATIVE_ROOK_PATH).output();
    ASSERT_TRUE(result.ok()) << result.error().message();
    const auto& run = result.value();
    EXPECT_EQ(run.exit_code(), 0) << describe(run);

    const auto parsed = selftest::parse_report(run.stdout_bytes);
    ASSERT_TRUE(parsed.report) << parsed.error << "\n" << describe(run);
    const auto& report = *parsed.report;
    EXPECT_EQ(report.running_line, "running 22 tests");
    EXPECT_TRUE(report.failed_list.empty()) << describe(run);
    EXPECT_TRUE(selftest::summary_matches(
        report.summary,
        "ok. 22 passed; 0 failed; 0 ignored; 0 measured; 0 filtered out; finished in "))
        << report.summary;

    std::vector<std::string> ran;
    for (const auto& line : report.results) {
        EXPECT_EQ(line.word, "ok") << line.name;
        ran.push_back(line.name);
    }
    std::sort(ran.begin(), ran.end());
    EXPECT_EQ(ran, listed_names()) << "the tests that ran are not the tests that --list names";
}

}  // namespace
