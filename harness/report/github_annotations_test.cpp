// --annotations github as a listener: the workflow command of a failed test
// (where it points, how its texts are escaped), the cap of ten errors and the
// notice for the rest, and the table appended to the step summary.
#include "harness/report/github_annotations.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "harness/run/run_record.hpp"
#include "test_support/file_text.hpp"
#include "test_support/scratch_folder.hpp"

namespace harness {
namespace {

using namespace std::chrono_literals;

// Fills the function slot of each description; these tests feed events to the listener themselves
// and have no need to run a body.
void no_body() {}

const TestDesc kInTests{"in_tests", no_body, {"tests/native_rook.cpp", 30, 6, 30, 14}};
// Has no source span, so with no failure line either the command carries neither file nor line.
const TestDesc kNoSpan{"no_span", no_body};

// Builds the finished run by hand, lasting one second from the clock's epoch. The result points at
// `test` and does not copy it, so the description has to outlive it; the constants above do.
FinishedTest failed(const TestDesc& test, std::optional<FailureReport> failure,
                    std::optional<std::size_t> repetition = std::nullopt) {
    TestOutcome outcome{TestStatus::failed, "", ""};
    outcome.failure = std::move(failure);
    const RunClock::time_point start{};
    return FinishedTest{&test, outcome, 0, start, start + 1s, repetition};
}

// One expected command: `line` is the whole text, its closing line feed included, and `what` names
// the case when it fails.
struct AnnotationCase {
    std::string what;
    FinishedTest test;
    std::string line;
};

// Two escaping rules are at work. In the message, a percent sign becomes %25, a line feed %0A and
// a carriage return %0D. In a property such as file, a comma and a colon are escaped too, as %2C
// and %3A, because they separate properties and end the list.
TEST(GithubAnnotations, PointAtTheFailedCheckWithTheTextsEscaped) {
    const AnnotationCase cases[] = {
        {"the check's line, in the test's file as the registry names it",
         failed(kInTests, FailureReport{"thread 'in_tests' (7) failed at "
                                        "../tests/native_rook.cpp:41:9:",
                                        "got 100%\nsecond line\r",
                                        SourceLine{"../tests/native_rook.cpp", 41}}),
         "::error file=tests/native_rook.cpp,line=41,title=in_tests::got 100%25%0Asecond "
         "line%0D\n"},
        {"a check in another file keeps that file",
         failed(kInTests, FailureReport{"thread 'in_tests' (7) failed at fixtures/a,b:c.cpp:9:1:",
                                        "m", SourceLine{"fixtures/a,b:c.cpp", 9}}),
         "::error file=fixtures/a%2Cb%3Ac.cpp,line=9,title=in_tests::m\n"},
        {"a failure that names no line: the test's function",
         failed(kInTests, FailureReport{"", "m"}, 3),
         "::error file=tests/native_rook.cpp,line=30,title=in_tests (repetition 3)::m\n"},
        {"no failure report and no place", failed(kNoSpan, std::nullopt),
         "::error title=no_span::failed\n"},
    };
    for (const AnnotationCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(error_annotation(c.test), c.line);
    }
}

class StepSummary : public test_support::ScratchFolderTest {
protected:
    // A file in the scratch folder, as the options and messages name it.
    std::string path(const std::string& name) const {
        return ScratchFolderTest::path(name).string();
    }

    // The annotations hear the run behind its record, as the harness feeds them.
    void hear(GithubAnnotations& annotations) {
        // Call this before the first event, and once per test: whatever is sent through
        // `listeners` earlier reaches neither the record nor the annotations.
        listeners.add(record);
        listeners.add(annotations);
    }

    // The buffers are declared before the sink because members are initialised in declaration
    // order and the sink is built from them.
    std::stringbuf out;
    std::stringbuf err;
    ConsoleSink sink{out, err};
    RunRecord record;
    Listeners listeners;
};

TEST_F(StepSummary, TenErrorsANoticeForTheRestAndATableAppended) {
    // Twelve tests in registry order; every one but the first fails.
    std::vector<std::string> names;
    // Gives t10 to t20 and then t21|x; the pipe in the last name is there to test the escaping in
    // the table.
    for (int i = 0; i < 12; ++i) {
        names.push_back("t" + std::to_string(10 + i) + (i == 11 ? "|x" : ""));
    }
    std::vector<TestDesc> tests;
    for (const std::string& name : names) {
        tests.push_back(TestDesc{name, no_body});
    }
    // Pointers are taken only once `tests` is full, since a push_back that grows the vector would
    // move its elements and leave them dangling.
    std::vector<const TestDesc*> selected;
    for (const TestDesc& test : tests) {
        selected.push_back(&test);
    }
    const std::string summary = path("summary.md");
    // The temporary stream closes at the end of this statement, so the text is in the file before
    // the annotations append to it.
    std::ofstream(summary) << "earlier step\n";

    GithubAnnotations annotations(sink, summary);
    hear(annotations);
    const RunClock::time_point start{};
    listeners.run_started(RunStart{selected, 0, 1, std::nullopt, start, {}});
    // Finished in reverse order: the lines still follow the registry.
    for (std::size_t i = tests.size(); i-- > 0;) {
        // The index runs from 11 down to 0, so the only passing test is the last to finish
        // although it is the first in the registry.
        TestOutcome outcome{i == 0 ? TestStatus::passed : TestStatus::failed, "", ""};
        if (i > 0) {
            outcome.failure = FailureReport{"", "broke " + std::to_string(i)};
        }
        listeners.test_started(TestStart{&tests[i], 0, start});
        listeners.test_finished(FinishedTest{&tests[i], outcome, 0, start, start + 1500ms});
    }
    listeners.run_finished(record.take_summary(start + 2s));
    // Checked before the file is compared, so that a failed append is reported with its own
    // message and not as a difference in text.
    ASSERT_TRUE(annotations.close().ok()) << annotations.close().error().message();

    std::string expected_lines;
    // Tests 1 to 11 fail. The first ten of them in registry order, t11 to t20, get an error line
    // each, which leaves 11 - 10 = 1 for the notice.
    for (std::size_t i = 1; i <= 10; ++i) {
        expected_lines += "::error title=" + names[i] + "::broke " + std::to_string(i) + "\n";
    }
    expected_lines +=
        "::notice::1 more failed test is not annotated (a step shows at most 10 errors); the "
        "report above names every failed test\n";
    EXPECT_EQ(out.str(), expected_lines);

    // The table begins with a line feed of its own, which puts a blank line between it and the
    // earlier step's text. Its rows are not capped: all twelve tests are listed, although only ten
    // are annotated.
    std::string table =
        "earlier step\n"
        "\n### native_rook: 1 ok, 11 FAILED\n\n"
        "| test | result | time |\n| --- | --- | --- |\n"
        "| t10 | ok | 1.500 s |\n";
    // Stops before the last test, whose row needs its name escaped and is added separately.
    for (std::size_t i = 1; i < 11; ++i) {
        table += "| " + names[i] + " | FAILED | 1.500 s |\n";
    }
    // A bare pipe would end the table cell, so it is expected with a backslash before it.
    table += "| t21\\|x | FAILED | 1.500 s |\n";
    EXPECT_EQ(test_support::read_file(summary), table);
}

// Puts one test in each state: a_failed finishes, b_running has started but not finished, and
// c_waits never starts.
TEST_F(StepSummary, AnInterruptedRunShowsWhatRanAndWhatDidNot) {
    const TestDesc tests[] = {{"a_failed", no_body}, {"b_running", no_body}, {"c_waits", no_body}};
    const TestDesc* const selected[] = {&tests[0], &tests[1], &tests[2]};
    const std::string summary = path("summary.md");
    GithubAnnotations annotations(sink, summary);
    hear(annotations);
    const RunClock::time_point start{};
    listeners.run_started(RunStart{selected, 0, 2, std::nullopt, start, {}});
    listeners.test_started(TestStart{&tests[0], 0, start});
    // Starts one second in and is cut off at three, hence the 2.000 s in its row.
    listeners.test_started(TestStart{&tests[1], 1, start + 1s});
    TestOutcome outcome{TestStatus::failed, "", ""};
    outcome.failure = FailureReport{"", "no"};
    listeners.test_finished(FinishedTest{&tests[0], outcome, 0, start, start + 2s});
    listeners.run_interrupted(record.interruption(start + 3s));

    // Only the finished failure is annotated. The interrupted test and the one not run appear in
    // the table alone, and no notice follows because nothing went over the cap.
    EXPECT_EQ(out.str(), "::error title=a_failed::no\n");
    // The summary file did not exist before this run, so the append also has to create it. A test
    // that never started has an empty time cell, not zero.
    EXPECT_EQ(test_support::read_file(summary),
              "\n### native_rook: 1 FAILED, 1 interrupted, 1 not run\n\n"
              "| test | result | time |\n| --- | --- | --- |\n"
              "| a_failed | FAILED | 2.000 s |\n"
              "| b_running | interrupted | 2.000 s |\n"
              "| c_waits | not run |  |\n");
}

TEST_F(StepSummary, AFileThatCannotBeAppendedToIsRefusedBeforeTheRun) {
    // The file's folder is missing, so it could not be created either; the message names the path,
    // the variable it came from and the system's reason.
    const auto missing_folder = GithubAnnotations::check_step_summary(path("no/summary.md"));
    ASSERT_FALSE(missing_folder.ok());
    EXPECT_EQ(missing_folder.error().message(),
              "cannot append to the step summary '" + path("no/summary.md") +
                  "' (named by GITHUB_STEP_SUMMARY): No such file or directory");
    EXPECT_FALSE(GithubAnnotations::check_step_summary(path("")).ok());
    // A file that does not exist yet is accepted when its folder does, and the next line makes
    // sure that asking did not create it.
    EXPECT_TRUE(GithubAnnotations::check_step_summary(path("new.md")).ok());
    EXPECT_FALSE(std::filesystem::exists(path("new.md")));
}

}  // namespace
}  // namespace harness
