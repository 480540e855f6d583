// The report forms as listeners, fed events directly: the JUnit and JSON
// documents of a whole run and of an interrupted one, built with the same
// record of the run that the harness keeps.
#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <string>
#include <vector>

#include "base/utf8.hpp"
#include "harness/console/console_sink.hpp"
#include "harness/report/console_report.hpp"
#include "harness/report/json_report.hpp"
#include "harness/report/junit_report.hpp"
#include "harness/run/run_listener.hpp"
#include "harness/run/run_record.hpp"
#include "testing/file_text.hpp"
#include "testing/harness_run.hpp"

namespace harness {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;
using test_support::lines_of;

// In registry order, which the JUnit cases follow. c_ignored carries the ignore flag and its
// reason; the others would run.
const TestDesc kMachineReportTests[] = {
    {"a_passes", test_support::empty_test},
    {"b_fails", test_support::empty_test},
    {"c_ignored", test_support::empty_test, {}, true, "needs a network"},
    {"d_runs_long", test_support::empty_test},
    {"e_waits", test_support::empty_test}};
const TestDesc* const kSelected[] = {&kMachineReportTests[0], &kMachineReportTests[1],
                                     &kMachineReportTests[2], &kMachineReportTests[3],
                                     &kMachineReportTests[4]};

// Not the clock's zero: a duration measured from the wrong moment would be off by 1000 s and show
// in the expected texts.
const RunClock::time_point kStart = RunClock::time_point{} + 1000s;
// 2026-01-02T03:04:05 UTC.
const std::chrono::system_clock::time_point kWallClock{
    std::chrono::sys_days{std::chrono::year{2026} / 1 / 2} + 3h + 4min + 5s};

// What b_fails printed, then the failure text the harness adds: the check's
// message holds the bytes a hostile tool wrote.
const FailureReport kFailure{
    "thread 'b_fails' (77) failed at tests/x.cpp:12:5:",
    "stderr should contain 'ok', got: \x1b[31mno\0 \xff]]> <&>\"\nsecond line"s};
// Must stay below kFailure, as objects in one source file are initialized in the order they are
// defined. The output ends with the failure text, so forms that print both show the failure twice.
// \xc3 opens a two-byte UTF-8 sequence that the newline cuts short, and \xff is never valid in
// UTF-8. The s suffix on the failure message keeps its zero byte, where a plain literal would end.
const std::string kCaptured = "b says \x1b[1mhi\x1b[0m ]]> \xc3\n"s + kFailure.text();

// Feeds a run of five tests on two lanes to `listener` (behind a record, as
// the harness does), up to the moment when b has failed, d and e run and c
// was reported ignored.
class SampleRun {
public:
    // The constructor plays the first 1.5 s by itself. Call just one of the three endings below
    // afterwards, since each closes the run. The record hears the same events as the report and
    // supplies the summary or interruption that ends it.
    explicit SampleRun(RunListener& report) {
        listeners_.add(record_);
        listeners_.add(report);
        // 3 tests filtered out, 2 lanes and shuffle seed 99; the same numbers come back in the
        // first JSON line.
        listeners_.run_started(RunStart{kSelected, 3, 2, 99, kStart, kWallClock});
        start(kMachineReportTests[0], 0, 0ms);
        start(kMachineReportTests[1], 1, 0ms);
        finish(kMachineReportTests[0], 0, 0ms, 250ms, {TestStatus::passed, "", ""});
        // An ignored test takes no lane, and starts and ends at the same moment, hence its time of
        // 0.000.
        start(kMachineReportTests[2], std::nullopt, 250ms);
        finish(kMachineReportTests[2], std::nullopt, 250ms, 250ms,
               {TestStatus::ignored, "", "needs a network"});
        // Lane 0 is free again because a_passes ended at 250 ms.
        start(kMachineReportTests[3], 0, 250ms);
        TestOutcome failed{TestStatus::failed, kCaptured, ""};
        failed.failure = kFailure;
        // b ends after c although it started earlier, so reports that write as events come in show
        // c first.
        finish(kMachineReportTests[1], 1, 0ms, 1500ms, failed);
    }

    // The run goes on: e starts, d ends, e ends.
    void run_to_the_end() {
        // Takes lane 1, which b left at 1500 ms.
        start(kMachineReportTests[4], 1, 1500ms);
        finish(kMachineReportTests[3], 0, 250ms, 2000ms, {TestStatus::passed, "d\n", ""});
        finish(kMachineReportTests[4], 1, 1500ms, 2500ms, {TestStatus::passed, "", ""});
        // The run ends 100 ms after its last test, so the expected 2.600 can only come from the
        // moment given here, not from the last test's end.
        listeners_.run_finished(record_.take_summary(kStart + 2600ms));
    }

    // Fail-fast: nothing starts after b failed; d ends.
    void stop_after_the_failure() {
        // e_waits gets no event at all; the summary must find it among the selected tests.
        finish(kMachineReportTests[3], 0, 250ms, 2000ms, {TestStatus::passed, "", ""});
        listeners_.run_finished(record_.take_summary(kStart + 2000ms));
    }

    // Interrupted 3 s after the start, while d and e run.
    void interrupt() {
        start(kMachineReportTests[4], 1, 1500ms);
        // d has then run for 3000 - 250 = 2750 ms and e for 3000 - 1500 = 1500 ms, the times the
        // reports give them.
        listeners_.run_interrupted(record_.interruption(kStart + 3000ms));
    }

private:
    // `at` counts from kStart, as do the two moments of finish().
    void start(const TestDesc& test, std::optional<std::size_t> lane, RunClock::duration at) {
        listeners_.test_started(TestStart{&test, lane, kStart + at});
    }
    // `from` has to repeat the moment passed to start() for the same test; nothing here checks
    // that they agree.
    void finish(const TestDesc& test, std::optional<std::size_t> lane, RunClock::duration from,
                RunClock::duration to, TestOutcome outcome) {
        listeners_.test_finished(
            FinishedTest{&test, std::move(outcome), lane, kStart + from, kStart + to});
    }

    // Declared before listeners_, so it is destroyed after the list it was added to.
    RunRecord record_;
    Listeners listeners_;
};

// GoogleTest makes a new fixture for each test, so both buffers start empty.
class ReportForms : public ::testing::Test {
protected:
    std::stringbuf out;
    std::stringbuf err;
    // Comes after the buffers because it is constructed from them.
    ConsoleSink sink{out, err};
};

// What kFailure and kCaptured become in XML. The time is b's 0 to 1500 ms. Bytes that XML cannot
// carry are spelled out, and "]]>" is cut in two so that it does not close the CDATA section
// early. The empty line before the second "thread" separates the tool's output from the failure
// text.
const std::string kFailureCase =
    "    <testcase classname=\"native_rook\" name=\"b_fails\" time=\"1.500\">\n"
    "      <failure message=\"stderr should contain &apos;ok&apos;, got: \\x1B[31mno\\x00 "
    "\\xFF]]&gt; &lt;&amp;&gt;&quot;\" type=\"failure\"><![CDATA[thread 'b_fails' (77) failed "
    "at tests/x.cpp:12:5:\nstderr should contain 'ok', got: \\x1B[31mno\\x00 \\xFF]]]]><![CDATA[> "
    "<&>\"\nsecond line]]></failure>\n"
    "      <system-out><![CDATA[b says \\x1B[1mhi\\x1B[0m ]]]]><![CDATA[> \\xC3\n\nthread "
    "'b_fails' (77) failed at tests/x.cpp:12:5:\nstderr should contain 'ok', got: "
    "\\x1B[31mno\\x00 \\xFF]]]]><![CDATA[> <&>\"\nsecond line\n]]></system-out>\n"
    "    </testcase>\n";

// d_runs_long ran from 250 to 2000 ms, hence 1.750, and e_waits from 1500 to 2500 ms, hence 1.000.
// The output of d is included although it passed.
TEST_F(ReportForms, JunitDocumentOfAWholeRun) {
    JunitReport report(sink, "build<7>");
    SampleRun(report).run_to_the_end();
    // b_fails comes before c_ignored here, the reverse of the order in which they finished.
    EXPECT_EQ(
        out.str(),
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<testsuites name=\"native_rook\" tests=\"5\" failures=\"1\" errors=\"0\" skipped=\"1\" "
        "time=\"2.600\">\n"
        "  <testsuite name=\"native_rook\" tests=\"5\" failures=\"1\" errors=\"0\" skipped=\"1\" "
        "time=\"2.600\" timestamp=\"2026-01-02T03:04:05\" hostname=\"build&lt;7&gt;\">\n"
        "    <properties>\n"
        "      <property name=\"shuffle_seed\" value=\"99\"/>\n"
        "    </properties>\n"
        "    <testcase classname=\"native_rook\" name=\"a_passes\" time=\"0.250\"/>\n" +
            kFailureCase +
            "    <testcase classname=\"native_rook\" name=\"c_ignored\" time=\"0.000\">\n"
            "      <skipped message=\"needs a network\"/>\n"
            "    </testcase>\n"
            "    <testcase classname=\"native_rook\" name=\"d_runs_long\" time=\"1.750\">\n"
            "      <system-out><![CDATA[d\n]]></system-out>\n"
            "    </testcase>\n"
            "    <testcase classname=\"native_rook\" name=\"e_waits\" time=\"1.000\"/>\n"
            "  </testsuite>\n"
            "</testsuites>\n");
}

// Both running tests are counted as errors and none as a failure, unlike the console forms, which
// add them to the failed.
TEST_F(ReportForms, JunitDocumentOfAnInterruptedRun) {
    JunitReport report(sink, "host");
    SampleRun(report).interrupt();
    const std::string xml = out.str();
    EXPECT_NE(xml.find("<testsuite name=\"native_rook\" tests=\"5\" failures=\"1\" errors=\"2\" "
                       "skipped=\"1\" time=\"3.000\""),
              std::string::npos)
        << xml;
    // Neither running test has a <system-out>: the interruption ends the run without an outcome
    // for them.
    EXPECT_NE(
        xml.find("    <testcase classname=\"native_rook\" name=\"a_passes\" time=\"0.250\"/>\n" +
                 kFailureCase +
                 "    <testcase classname=\"native_rook\" name=\"c_ignored\" time=\"0.000\">\n"
                 "      <skipped message=\"needs a network\"/>\n"
                 "    </testcase>\n"
                 "    <testcase classname=\"native_rook\" name=\"d_runs_long\" "
                 "time=\"2.750\">\n"
                 "      <error message=\"interrupted\" type=\"interrupted\"/>\n"
                 "    </testcase>\n"
                 "    <testcase classname=\"native_rook\" name=\"e_waits\" time=\"1.500\">\n"
                 "      <error message=\"interrupted\" type=\"interrupted\"/>\n"
                 "    </testcase>\n"
                 "  </testsuite>\n"
                 "</testsuites>\n"),
        std::string::npos)
        << xml;
}

// d_runs_long still ends normally after the failure, so just e_waits joins c_ignored among the
// skipped.
TEST_F(ReportForms, JunitCountsTestsThatNeverStartedAsSkipped) {
    JunitReport report(sink, "host");
    SampleRun(report).stop_after_the_failure();
    const std::string xml = out.str();
    EXPECT_NE(xml.find("tests=\"5\" failures=\"1\" errors=\"0\" skipped=\"2\""), std::string::npos)
        << xml;
    EXPECT_NE(xml.find("    <testcase classname=\"native_rook\" name=\"e_waits\" time=\"0.000\">\n"
                       "      <skipped message=\"not run: a test failed and --fail-fast stopped "
                       "the run\"/>\n"
                       "    </testcase>\n"),
              std::string::npos)
        << xml;
}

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

// Works on a copy, so the shared lines stay as they are for the next test.
std::vector<std::string> json_start_and(const std::vector<std::string>& rest) {
    std::vector<std::string> lines = kJsonStart;
    lines.insert(lines.end(), rest.begin(), rest.end());
    return lines;
}

TEST_F(ReportForms, JsonLinesOfAWholeRun) {
    JsonReport report(sink);
    SampleRun(report).run_to_the_end();
    // The line for d_runs_long has no "stdout", though the test printed "d": only the failed
    // test's line carries output. Passed are a, d and e; one failure is enough to make the suite's
    // event "failed".
    EXPECT_EQ(
        lines_of(out.str()),
        json_start_and({
            R"({"type":"test","event":"started","name":"e_waits"})",
            R"({"type":"test","event":"ok","name":"d_runs_long","exec_time":1.750})",
            R"({"type":"test","event":"ok","name":"e_waits","exec_time":1.000})",
            R"({"type":"suite","event":"failed","passed":3,"failed":1,"ignored":1,"not_run":0,"interrupted":0,"filtered_out":3,"exec_time":2.600})",
        }));
}

TEST_F(ReportForms, JsonLinesOfAnInterruptedRun) {
    JsonReport report(sink);
    SampleRun(report).interrupt();
    // Each running test gets a closing line of its own before the suite's. The counts 1 + 1 + 1 +
    // 0 + 2 add up to the five tests.
    EXPECT_EQ(
        lines_of(out.str()),
        json_start_and({
            R"({"type":"test","event":"started","name":"e_waits"})",
            R"({"type":"test","event":"interrupted","name":"d_runs_long","exec_time":2.750})",
            R"({"type":"test","event":"interrupted","name":"e_waits","exec_time":1.500})",
            R"({"type":"suite","event":"interrupted","passed":1,"failed":1,"ignored":1,"not_run":0,"interrupted":2,"filtered_out":3,"exec_time":3.000})",
        }));
}

TEST_F(ReportForms, JsonLinesOfAFailFastRun) {
    JsonReport report(sink);
    SampleRun(report).stop_after_the_failure();
    // e_waits has neither a "started" line nor an exec_time, and is counted under "not_run", apart
    // from the ignored.
    EXPECT_EQ(
        lines_of(out.str()),
        json_start_and({
            R"({"type":"test","event":"ok","name":"d_runs_long","exec_time":1.750})",
            R"({"type":"test","event":"not_run","name":"e_waits"})",
            R"({"type":"suite","event":"failed","passed":2,"failed":1,"ignored":1,"not_run":1,"interrupted":0,"filtered_out":3,"exec_time":2.000})",
        }));
}

// The console result line has no count for interrupted tests: its 3 failed are b_fails plus the
// two still running. Those two are missing from the list of failures, which names b_fails alone.
// Captured output keeps its escape sequences here; just the invalid UTF-8 is replaced.
TEST_F(ReportForms, ConsoleFormsOfAnInterruptedRun) {
    PrettyReport pretty(sink, ReportStyle{.report_time = true});
    SampleRun(pretty).interrupt();
    EXPECT_EQ(out.str(),
              "\nrunning 5 tests (shuffle seed: 99)\n"
              "test a_passes ... ok <0.250s>\n"
              "test c_ignored ... ignored, needs a network\n"
              "test b_fails ... FAILED <1.500s>\n"
              "test d_runs_long ... interrupted\n"
              "test e_waits ... interrupted\n"
              "\nfailures:\n\n---- b_fails stdout ----\n" +
                  base::decode_utf8_lossy(kCaptured) +
                  "\n\nfailures:\n    b_fails\n"
                  "\ntest result: interrupted. 1 passed; 3 failed; 1 ignored; 0 measured; 3 "
                  "filtered out; finished in 3.00s\n\n");
    // Empties the buffer, otherwise the terse form's text would follow the pretty one's.
    out.str("");
    TerseReport terse(sink, ReportStyle{});
    SampleRun(terse).interrupt();
    // Compares only the part before the list of failures. ".i" stands for a_passes and c_ignored,
    // and 2/5 says how many had finished when the failure broke off the line of marks.
    EXPECT_EQ(out.str().substr(0, out.str().find("\nfailures:")),
              "\nrunning 5 tests (shuffle seed: 99)\n"
              ".i 2/5\nb_fails --- FAILED\nd_runs_long --- interrupted\ne_waits --- interrupted\n");
}

// The 2 ignored are c_ignored and the never started e_waits. The result line has no separate count
// for tests not run, while the JSON form does.
TEST_F(ReportForms, PrettySummaryCountsTestsThatNeverStartedAsIgnored) {
    PrettyReport pretty(sink, ReportStyle{});
    SampleRun(pretty).stop_after_the_failure();
    EXPECT_NE(out.str().find("\ntest result: FAILED. 2 passed; 1 failed; 2 ignored; 0 measured; 3 "
                             "filtered out; finished in 2.00s\n\n"),
              std::string::npos)
        << out.str();
}

}  // namespace
}  // namespace harness
