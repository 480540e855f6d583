// The console forms as listeners, fed a sample run: the pretty and terse
// reports of an interrupted run, and the pretty summary of one stopped by
// --fail-fast.
#include "harness/report/console_report.hpp"

#include <gtest/gtest.h>

#include <string>

#include "base/utf8.hpp"
#include "harness/report/sample_run_testing.hpp"

namespace harness {
namespace {

using report_testing::kCaptured;
using report_testing::ReportForms;
using report_testing::SampleRun;

// The 3 failed in the expected summary are one finished failure, b_fails, plus the two tests still
// running, which interrupted_summary_text adds to the failed count.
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
    // Both reports write to the same stream, so the pretty text has to go first; otherwise the
    // search for "\nfailures:" below would stop at the pretty form's section.
    out.str("");
    TerseReport terse(sink, ReportStyle{});
    SampleRun(terse).interrupt();
    // Only the part before the closing sections is compared. The two characters stand for a_passes
    // and c_ignored, and the marker 2/5 ends their line before the first failed test takes one of
    // its own.
    EXPECT_EQ(out.str().substr(0, out.str().find("\nfailures:")),
              "\nrunning 5 tests (shuffle seed: 99)\n"
              ".i 2/5\nb_fails --- FAILED\nd_runs_long --- interrupted\ne_waits --- interrupted\n");
}

// The 2 ignored is a sum, the results with status ignored plus the size of not_run, so the three
// counts still add up to the 5 tests.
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
