// The built test program's command line, run against the stand-in tool.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "runner/registry.hpp"
#include "runner/rook_bin_path.hpp"
#include "selftest/report.hpp"
#include "selftest/suite_run.hpp"
#include "test_support/case_label.hpp"
#include "test_support/file_text.hpp"

namespace {

using test_support::PrintTo;

using selftest::describe;

// The running line and the summary follow from the tests that run, of those
// that the program lists.
struct CommandLineCase {
    std::string_view label = {};
    std::vector<std::string> args = {};
    int exit_code = 0;
    bool runs = true;                   // false: the run is refused, no test runs
    std::vector<std::string> ran = {};  // names that must run, sorted; empty: see left_out
    std::size_t left_out = 0;           // how many listed tests are filtered out
    std::string_view never_runs = {};   // no test whose name holds this may run
    std::string stderr_text = {};       // the whole standard error
    std::map<std::string, std::string> env = {};  // set for the run
};

const std::vector<CommandLineCase>& command_line_cases() {
    static const std::vector<CommandLineCase> cases = {
        {.label = "filter_selects_by_substring",
         .args = {"deliver"},
         .ran = {"native_deliver", "native_deliver_no_target",
                 "native_deliver_with_both_args_backward_compat",
                 "native_deliver_without_from_arg_resolution_error", "native_poll_and_deliver"}},
        {.label = "exact_filter_matches_whole_name",
         .args = {"--exact", "native_deliver"},
         .ran = {"native_deliver"}},
        {.label = "skip_drops_matching_tests",
         .args = {"--skip", "native_live"},
         .left_out = 4,
         .never_runs = "native_live"},
        {.label = "zero_test_threads_is_refused",
         .args = {"--test-threads", "0"},
         .exit_code = 101,
         .runs = false,
         .stderr_text = "error: argument for --test-threads must not be 0\n"},
        {.label = "experimental_option_is_refused_with_the_way_to_enable_it",
         .args = {"--format", "junit"},
         .exit_code = 101,
         .runs = false,
         .stderr_text = "error: the experimental option '--format junit' is not supported by "
                        "this test program; run without it, or enable experimental options "
                        "with NATIVE_ROOK_UNSTABLE=1 and -Z unstable-options\n"},
        // The tool is the one the program was built with, whatever the
        // environment says at run time; the program says so when they differ.
        {.label = "tool_path_in_the_environment_is_named_and_ignored",
         .args = {"--exact", "native_list_empty"},
         .ran = {"native_list_empty"},
         .stderr_text = "warning: ROOK_BIN_PATH=/nonexistent/rook is ignored at run time; this "
                        "program tests the tool it was built with: " +
                        std::string(ROOK_BIN_PATH) + "\n",
         .env = {{"ROOK_BIN_PATH", "/nonexistent/rook"}}},
        {.label = "tool_path_in_the_environment_that_agrees_is_not_named",
         .args = {"--exact", "native_list_empty"},
         .ran = {"native_list_empty"},
         .env = {{"ROOK_BIN_PATH", std::string(ROOK_BIN_PATH)}}},
    };
    return cases;
}

class CommandLine : public testing::TestWithParam<CommandLineCase> {};

TEST_P(CommandLine, SelectsAndReportsAsAsked) {
    const auto& c = GetParam();
    const auto listed = selftest::listed_tests(NATIVE_ROOK_PATH);
    ASSERT_TRUE(listed.ok()) << listed.error().message();
    const std::size_t ran_count = c.ran.empty() ? listed.value().size() - c.left_out : c.ran.size();
    const std::size_t filtered_out = listed.value().size() - ran_count;

    auto command = selftest::clean_command(NATIVE_ROOK_PATH).args(c.args);
    for (const auto& [name, value] : c.env) {
        command.env(name, value);
    }
    const auto result = command.output();
    ASSERT_TRUE(result.ok()) << result.error().message();
    const auto& run = result.value();
    EXPECT_EQ(run.exit_code(), c.exit_code) << describe(run);

    if (!c.runs) {
        EXPECT_EQ(run.stdout_bytes, "") << describe(run);
        EXPECT_EQ(run.stderr_bytes, c.stderr_text);
        return;
    }
    EXPECT_EQ(run.stderr_bytes, c.stderr_text);
    const auto parsed = selftest::parse_report(run.stdout_bytes);
    ASSERT_TRUE(parsed.report) << parsed.error << "\n" << describe(run);
    const auto& report = *parsed.report;
    EXPECT_EQ(report.running_line, selftest::running_line(ran_count));
    std::vector<std::string> ran;
    for (const auto& line : report.results) {
        EXPECT_EQ(line.word, "ok") << line.name;
        if (!c.never_runs.empty()) {
            EXPECT_EQ(line.name.find(c.never_runs), std::string::npos) << line.name;
        }
        ran.push_back(line.name);
    }
    std::sort(ran.begin(), ran.end());
    if (!c.ran.empty()) {
        EXPECT_EQ(ran, c.ran);
    } else {
        EXPECT_EQ(ran.size(), ran_count);
    }
    EXPECT_TRUE(selftest::summary_matches(
        report.summary,
        selftest::summary_head({.passed = ran_count, .filtered_out = filtered_out})))
        << report.summary;
}

INSTANTIATE_TEST_SUITE_P(Options, CommandLine, testing::ValuesIn(command_line_cases()),
                         test_support::CaseLabel());

// The listing shows the program's registry, whose own test holds the names:
// every test in registry order, then the count, and the terse form (which
// the other end-to-end tests read) the names alone.
TEST(CommandLineList, NamesAllTestsInRegistryOrderAndCountsThem) {
    std::vector<std::string> registry;
    for (const auto& test : runner::registry()) {
        registry.emplace_back(test.name);
    }
    ASSERT_FALSE(registry.empty());

    const auto result = selftest::clean_command(NATIVE_ROOK_PATH).arg("--list").output();
    ASSERT_TRUE(result.ok()) << result.error().message();
    const auto& run = result.value();
    EXPECT_EQ(run.exit_code(), 0) << describe(run);
    EXPECT_EQ(run.stderr_bytes, "");
    ASSERT_TRUE(run.stdout_bytes.ends_with("\n")) << describe(run);

    std::vector<std::string> expected;
    for (const std::string& name : registry) {
        expected.push_back(name + ": test");
    }
    expected.emplace_back("");
    expected.push_back(std::to_string(registry.size()) +
                       (registry.size() == 1 ? " test" : " tests") + ", 0 benchmarks");
    EXPECT_EQ(test_support::lines_of(run.stdout_bytes), expected);

    const auto terse = selftest::listed_tests(NATIVE_ROOK_PATH);
    ASSERT_TRUE(terse.ok()) << terse.error().message();
    EXPECT_EQ(terse.value(), registry);
}

}  // namespace
