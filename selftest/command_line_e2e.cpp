// The built test program's command line, run against the stand-in tool.

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "selftest/report.hpp"
#include "selftest/suite_run.hpp"

namespace {

using selftest::describe;

struct CommandLineCase {
    std::string_view name = {};
    std::vector<std::string> args = {};
    int exit_code = 0;
    std::string_view running_line = {};  // empty: no test may run
    std::vector<std::string> ran = {};   // names that must run, sorted; empty: see ran_count
    std::size_t ran_count = 0;
    std::string_view never_runs = {};    // no test whose name holds this may run
    std::string_view summary_head = {};  // the summary up to the time
    std::string_view stderr_text = {};   // the whole standard error
};

void PrintTo(const CommandLineCase& c, std::ostream* out) { *out << c.name; }

const std::vector<CommandLineCase>& command_line_cases() {
    static const std::vector<CommandLineCase> cases = {
        {.name = "filter_selects_by_substring",
         .args = {"deliver"},
         .running_line = "running 5 tests",
         .ran = {"native_deliver", "native_deliver_no_target",
                 "native_deliver_with_both_args_backward_compat",
                 "native_deliver_without_from_arg_resolution_error", "native_poll_and_deliver"},
         .summary_head =
             "ok. 5 passed; 0 failed; 0 ignored; 0 measured; 17 filtered out; finished in "},
        {.name = "exact_filter_matches_whole_name",
         .args = {"--exact", "native_deliver"},
         .running_line = "running 1 test",
         .ran = {"native_deliver"},
         .summary_head =
             "ok. 1 passed; 0 failed; 0 ignored; 0 measured; 21 filtered out; finished in "},
        {.name = "skip_drops_matching_tests",
         .args = {"--skip", "native_live"},
         .running_line = "running 18 tests",
         .ran_count = 18,
         .never_runs = "native_live",
         .summary_head =
             "ok. 18 passed; 0 failed; 0 ignored; 0 measured; 4 filtered out; finished in "},
        {.name = "zero_test_threads_is_refused",
         .args = {"--test-threads", "0"},
         .exit_code = 101,
         .stderr_text = "error: argument for --test-threads must not be 0\n"},
    };
    return cases;
}

class CommandLine : public testing::TestWithParam<CommandLineCase> {};

TEST_P(CommandLine, SelectsAndReportsAsAsked) {
    const auto& c = GetParam();
    const auto result = selftest::clean_command(NATIVE_ROOK_PATH).args(c.args).output();
    ASSERT_TRUE(result.ok()) << result.error().message();
    const auto& run = result.value();
    EXPECT_EQ(run.exit_code(), c.exit_code) << describe(run);

    if (c.running_line.empty()) {
        EXPECT_EQ(run.stdout_bytes, "") << describe(run);
        EXPECT_EQ(run.stderr_bytes, c.stderr_text);
        return;
    }
    EXPECT_EQ(run.stderr_bytes, c.stderr_text);
    const auto parsed = selftest::parse_report(run.stdout_bytes);
    ASSERT_TRUE(parsed.report) << parsed.error << "\n" << describe(run);
    const auto& report = *parsed.report;
    EXPECT_EQ(report.running_line, c.running_line);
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
        EXPECT_EQ(ran.size(), c.ran_count);
    }
    EXPECT_TRUE(selftest::summary_matches(report.summary, c.summary_head)) << report.summary;
}

INSTANTIATE_TEST_SUITE_P(Options, CommandLine, testing::ValuesIn(command_line_cases()),
                         [](const testing::TestParamInfo<CommandLineCase>& param_info) {
                             return std::string(param_info.param.name);
                         });

TEST(CommandLineList, NamesAllTestsInRegistryOrderAndCountsThem) {
    const auto result = selftest::clean_command(NATIVE_ROOK_PATH).arg("--list").output();
    ASSERT_TRUE(result.ok()) << result.error().message();
    const auto& run = result.value();
    EXPECT_EQ(run.exit_code(), 0) << describe(run);
    EXPECT_EQ(run.stderr_bytes, "");
    ASSERT_TRUE(run.stdout_bytes.ends_with("\n")) << describe(run);

    const auto lines = selftest::lines_of(run.stdout_bytes);
    ASSERT_EQ(lines.size(), 24u) << describe(run);
    EXPECT_EQ(lines.front(), "deferred_send_does_not_wake_idle_poll: test");
    EXPECT_EQ(lines[21], "native_stop_nonexistent: test");
    for (std::size_t i = 0; i < 22; ++i) {
        EXPECT_TRUE(lines[i].ends_with(": test")) << lines[i];
        if (i > 0) {
            EXPECT_LT(lines[i - 1], lines[i]) << "not in ascending order";
        }
    }
    EXPECT_EQ(lines[22], "");
    EXPECT_EQ(lines[23], "22 tests, 0 benchmarks");
}

}  // namespace
