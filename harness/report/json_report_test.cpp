// The JSON lines form as a listener, fed a sample run: the lines of a whole
// run, of an interrupted one and of one stopped by --fail-fast.
#include "harness/report/json_report.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness/report/sample_run_testing.hpp"
#include "test_support/file_text.hpp"

namespace harness {
namespace {

using report_testing::ReportForms;
using report_testing::SampleRun;
using test_support::lines_of;

// What the three tests below share, up to the failure of b_fails. An element may span several
// adjacent literals, and only a comma outside the quotes ends it, so a lost comma would silently
// join two lines. The \x bytes stand in ordinary literals because a raw string would keep the
// backslash as it is. The failing test's text checks that control characters, quotes and line
// feeds are escaped and so cannot break the line.
const std::vector<std::string> kJsonStart = {
    R"({"type":"suite","event":"started","format_version":1,"test_count":5,"filtered_out":3,"concurrency":2,"shuffle_seed":99})",
    R"({"type":"test","event":"started","name":"a_passes"})",
    R"({"type":"test","event":"started","name":"b_fails"})",
    R"({"type":"test","event":"ok","name":"a_passes","exec_time":0.250})",
    R"({"type":"test","event":"started","name":"c_ignored"})",
    R"({"type":"test","event":"ignored","name":"c_ignored","exec_time":0.000,"reason":"needs a network"})",
    R"({"type":"test","event":"started","name":"d_runs_long"})",
    R"({"type":"test","event":"failed","name":"b_fails","exec_time":1.500,)"
    R"("message":"stderr should contain 'ok', got: \u001b[31mno\u0000 )"
    "\xef\xbf\xbd"
    R"(]]> <&>\"",)"
    R"("failure":"thread 'b_fails' (77) failed at tests/x.cpp:12:5:\nstderr should contain 'ok', got: \u001b[31mno\u0000 )"
    "\xef\xbf\xbd"
    R"(]]> <&>\"\nsecond line",)"
    R"("stdout":"b says \u001b[1mhi\u001b[0m ]]> )"
    "\xef\xbf\xbd"
    R"(\n\nthread 'b_fails' (77) failed at tests/x.cpp:12:5:\nstderr should contain 'ok', got: \u001b[31mno\u0000 )"
    "\xef\xbf\xbd"
    R"(]]> <&>\"\nsecond line\n"})",
};

// Works on a copy, so the shared start stays the same for the next test.
std::vector<std::string> json_start_and(const std::vector<std::string>& rest) {
    std::vector<std::string> lines = kJsonStart;
    lines.insert(lines.end(), rest.begin(), rest.end());
    return lines;
}

// Every selected test finishes: 3 passed, 1 failed and 1 ignored make the 5 of test_count. The
// times of the tests add up to 4.500 s, more than the suite's 2.600 s, because two run side by
// side.
TEST_F(ReportForms, JsonLinesOfAWholeRun) {
    JsonReport report(sink);
    SampleRun(report).run_to_the_end();
    // The whole output is compared, so an extra line or a changed order fails the test as well.
    EXPECT_EQ(
        lines_of(out.str()),
        json_start_and({
            R"({"type":"test","event":"started","name":"e_waits"})",
            R"({"type":"test","event":"ok","name":"d_runs_long","exec_time":1.750})",
            R"({"type":"test","event":"ok","name":"e_waits","exec_time":1.000})",
            R"({"type":"suite","event":"failed","passed":3,"failed":1,"ignored":1,"not_run":0,"interrupted":0,"filtered_out":3,"exec_time":2.600})",
        }));
}

// The two tests still running each get an interrupted line with the time they had run, before the
// suite's end. They are counted as interrupted and in no other count: 1 + 1 + 1 + 2 = 5.
TEST_F(ReportForms, JsonLinesOfAnInterruptedRun) {
    JsonReport report(sink);
    SampleRun(report).interrupt();
    EXPECT_EQ(
        lines_of(out.str()),
        json_start_and({
            R"({"type":"test","event":"started","name":"e_waits"})",
            R"({"type":"test","event":"interrupted","name":"d_runs_long","exec_time":2.750})",
            R"({"type":"test","event":"interrupted","name":"e_waits","exec_time":1.500})",
            R"({"type":"suite","event":"interrupted","passed":1,"failed":1,"ignored":1,"not_run":0,"interrupted":2,"filtered_out":3,"exec_time":3.000})",
        }));
}

// The test that was already running when b_fails failed is left to finish, but e_waits never
// starts: it has a not_run line and no started line. The suite ends as failed, not interrupted,
// and the counts still add up to 5.
TEST_F(ReportForms, JsonLinesOfAFailFastRun) {
    JsonReport report(sink);
    SampleRun(report).stop_after_the_failure();
    EXPECT_EQ(
        lines_of(out.str()),
        json_start_and({
            R"({"type":"test","event":"ok","name":"d_runs_long","exec_time":1.750})",
            R"({"type":"test","event":"not_run","name":"e_waits"})",
            R"({"type":"suite","event":"failed","passed":2,"failed":1,"ignored":1,"not_run":1,"interrupted":0,"filtered_out":3,"exec_time":2.000})",
        }));
}

}  // namespace
}  // namespace harness
