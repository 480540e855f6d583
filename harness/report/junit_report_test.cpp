// The JUnit form as a listener, fed a sample run: the documents of a whole run
// and of an interrupted one, and tests that never started.
#include "harness/report/junit_report.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "harness/report/sample_run_testing.hpp"
#include "test_support/harness_run.hpp"

namespace harness {
namespace {

using report_testing::ReportForms;
using report_testing::SampleRun;

// The JUnit case expected for b_fails, shared by the tests below. The message attribute holds just
// the first line of the check's message, while the element body has the location and both lines.
// Control and invalid bytes show up as visible text such as \x1B, \x00 and \xFF. A CDATA section
// ends at the first "]]>", so that sequence is split over two sections ("]]]]><![CDATA[>"); in the
// attribute, escaping the ">" is enough.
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

// The cases stand in registry order, whatever order the tests finished in. Their times add up to
// 4.500 (0.250 + 1.500 + 0.000 + 1.750 + 1.000), yet the suite says 2.600: it gives the length of
// the run, in which tests overlap.
TEST_F(ReportForms, JunitDocumentOfAWholeRun) {
    // The angle brackets check that the host name is escaped as an attribute value.
    JunitReport report(sink, "build<7>");
    SampleRun(report).run_to_the_end();
    // Compares the entire document, so a change of indentation, attribute order or line ends fails
    // here too.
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

// The one failure stays a failure; the two tests still running become the two errors. With
// c_ignored skipped and a_passes passed, that accounts for all five.
TEST_F(ReportForms, JunitDocumentOfAnInterruptedRun) {
    JunitReport report(sink, "host");
    SampleRun(report).interrupt();
    const std::string xml = out.str();
    // Stops after the time attribute, leaving the timestamp and host name to the whole-run test.
    EXPECT_NE(xml.find("<testsuite name=\"native_rook\" tests=\"5\" failures=\"1\" errors=\"2\" "
                       "skipped=\"1\" time=\"3.000\""),
              std::string::npos)
        << xml;
    // One unbroken block from the first case to the closing tags, so an extra or misplaced case
    // fails the search. A running test's time is counted up to the interruption: 2.750 for
    // d_runs_long in a run of 3.000.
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

// The two skipped are c_ignored, ignored by its own description, and e_waits, which the stop kept
// from starting.
TEST_F(ReportForms, JunitCountsTestsThatNeverStartedAsSkipped) {
    JunitReport report(sink, "host");
    SampleRun(report).stop_after_the_failure();
    const std::string xml = out.str();
    EXPECT_NE(xml.find("tests=\"5\" failures=\"1\" errors=\"0\" skipped=\"2\""), std::string::npos)
        << xml;
    // A test that never ran still gets its case, with a time of zero and the reason for not
    // running in place of an ignore reason.
    EXPECT_NE(xml.find("    <testcase classname=\"native_rook\" name=\"e_waits\" time=\"0.000\">\n"
                       "      <skipped message=\"not run: a test failed and --fail-fast stopped "
                       "the run\"/>\n"
                       "    </testcase>\n"),
              std::string::npos)
        << xml;
}

// A test with a place in the sources names it; a kept failure attaches its
// replay script by its absolute path, after the captured output.
TEST_F(ReportForms, JunitCasesNameTheirSourceAndAttachTheKeptReplay) {
    // Of the five source values, the path and the first number, 41 or 50, reach the XML as file
    // and line.
    static const TestDesc tests[] = {
        {"kept_fails", test_support::empty_test, {"tests/native_rook.cpp", 41, 6, 41, 16}},
        {"not_kept", test_support::empty_test, {"tests/native_rook.cpp", 50, 6, 50, 14}}};
    const TestDesc* const selected[] = {&tests[0], &tests[1]};
    JunitReport report(sink, "host");
    // One moment serves as start and end of everything, which makes each time "0.000".
    const RunClock::time_point start{};
    report.run_started(RunStart{selected, 0, 1, std::nullopt, start, {}});
    // With no failure record set, the case's message falls back to "failed". The output lacks a
    // final newline, so the report has to add one for the attachment marker to begin its own line.
    TestOutcome kept{TestStatus::failed, "no newline at the end", ""};
    kept.kept = KeptFolder{"kept/kept_fails", "transcript", ""};
    TestOutcome not_kept{TestStatus::failed, "", ""};
    // No folder was kept here, only a reason why not; the case then has a <system-err> where the
    // other has its attachment.
    not_kept.kept = KeptFolder{"", "", "no room"};
    RunSummary summary;
    // The summary is filled in by hand, without a record of the run behind it.
    summary.finished = {FinishedTest{&tests[0], kept, 0, start, start},
                        FinishedTest{&tests[1], not_kept, 0, start, start}};
    report.run_finished(summary);
    // The outcome holds a relative folder; the expected path is that folder resolved against the
    // working directory.
    const std::string replay =
        (std::filesystem::current_path() / "kept/kept_fails/replay.sh").string();
    const std::string xml = out.str();
    EXPECT_NE(xml.find("    <testcase classname=\"native_rook\" name=\"kept_fails\" "
                       "time=\"0.000\" file=\"tests/native_rook.cpp\" line=\"41\">\n"
                       "      <failure message=\"failed\"/>\n"
                       "      <system-out><![CDATA[no newline at the end\n[[ATTACHMENT|" +
                       replay + "]]\n]]></system-out>\n"),
              std::string::npos)
        << xml;
    // The search ends at the opening tag, which leaves the wording inside it open.
    EXPECT_NE(xml.find("    <testcase classname=\"native_rook\" name=\"not_kept\" "
                       "time=\"0.000\" file=\"tests/native_rook.cpp\" line=\"50\">\n"
                       "      <failure message=\"failed\"/>\n"
                       "      <system-err>"),
              std::string::npos)
        << xml;
}

}  // namespace
}  // namespace harness
