// The texts of the console report: result words, the running line, the
// closing sections and the summary.
#include "harness/report/console_text.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "testing/harness_run.hpp"

namespace harness {
namespace {

TEST(ConsoleText, ResultWordsPlainAndColored) {
    struct WordCase {
        TestOutcome outcome;
        std::string plain;
        std::string colored;
    };
    const std::vector<WordCase> cases = {
        {{TestStatus::passed, "", ""}, "ok", "\x1b[32mok\x1b[0m"},
        {{TestStatus::failed, "", ""}, "FAILED", "\x1b[31mFAILED\x1b[0m"},
        {{TestStatus::ignored, "", ""}, "ignored", "\x1b[33mignored\x1b[0m"},
        {{TestStatus::ignored, "", "needs a network"},
         "ignored, needs a network",
         "\x1b[33mignored, needs a network\x1b[0m"},
    };
    for (const WordCase& c : cases) {
        EXPECT_EQ(result_word(c.outcome, false), c.plain);
        EXPECT_EQ(result_word(c.outcome, true), c.colored);
    }
}

TEST(ConsoleText, RunningAndLongRunningLines) {
    EXPECT_EQ(running_line(0), "\nrunning 0 tests\n");
    EXPECT_EQ(running_line(1), "\nrunning 1 test\n");
    EXPECT_EQ(running_line(22), "\nrunning 22 tests\n");
    EXPECT_EQ(long_running_line("native_setup", std::chrono::seconds(60)),
              "test native_setup has been running for over 60 seconds\n");
}

const TestDesc kNamed[] = {{"a_first", test_support::empty_test},
                           {"b_second", test_support::empty_test},
                           {"c_third", test_support::empty_test},
                           {"d_fourth", test_support::empty_test}};

RunSummary sample_summary() {
    RunSummary summary;
    // Finishing order differs from name order.
    summary.finished = {
        {&kNamed[2], {TestStatus::failed, "c output\n", ""}},
        {&kNamed[1], {TestStatus::passed, "b says \xFF hi", ""}},
        {&kNamed[3], {TestStatus::ignored, "", ""}},
        {&kNamed[0], {TestStatus::failed, "", ""}},
    };
    summary.filtered_out = 3;
    summary.elapsed = std::chrono::milliseconds(1236);
    return summary;
}

TEST(ConsoleText, ClosingSectionsInFinishingOrderThenSortedNames) {
    EXPECT_EQ(closing_sections(sample_summary(), false),
              "\nfailures:\n"
              "\n"
              "---- c_third stdout ----\nc output\n\n"
              "\nfailures:\n"
              "    a_first\n"
              "    c_third\n");
    EXPECT_EQ(closing_sections(sample_summary(), true),
              "\nsuccesses:\n"
              "\n"
              "---- b_second stdout ----\nb says \xEF\xBF\xBD hi\n"
              "\nsuccesses:\n"
              "    b_second\n"
              "\nfailures:\n"
              "\n"
              "---- c_third stdout ----\nc output\n\n"
              "\nfailures:\n"
              "    a_first\n"
              "    c_third\n");
}

TEST(ConsoleText, SectionsWithoutCapturedOutputOnlyListNames) {
    RunSummary summary;
    summary.finished = {{&kNamed[1], {TestStatus::failed, "", ""}},
                        {&kNamed[0], {TestStatus::passed, "", ""}}};
    EXPECT_EQ(closing_sections(summary, true),
              "\nsuccesses:\n\nsuccesses:\n    a_first\n\nfailures:\n\nfailures:\n    b_second\n");
    summary.finished.erase(summary.finished.begin());
    EXPECT_EQ(closing_sections(summary, false), "");
}

// A kept folder's line is one line of plain text whatever DIR holds: a line
// feed, a carriage return or an ESC would end it or act on the terminal.
TEST(ConsoleText, KeptLineShowsControlBytesVisibly) {
    struct Case {
        KeptFolder kept;
        std::string line;
    };
    const Case cases[] = {
        {{"kq/native_setup", "", ""}, "kept: kq/native_setup\n"},
        {{"k q/caf\xC3\xA9/t", "", ""}, "kept: k q/caf\xC3\xA9/t\n"},
        {{"a\nb/t", "", ""}, "kept: a\\x0Ab/t\n"},
        {{"a\rb\x1b[2J/t", "", ""}, "kept: a\\x0Db\\x1B[2J/t\n"},
        {{"bad\xFF/t", "", ""}, "kept: bad\\xFF/t\n"},
        {{"back\\slash/t", "", ""}, "kept: back\\\\slash/t\n"},
        {{"", "", "cannot make\n\x1b]0;x\x07"}, "not kept: cannot make\\x0A\\x1B]0;x\\x07\n"},
        {{"kq/t", "", "no\nspace"}, "kept: kq/t (incomplete: no\\x0Aspace)\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(kept_line(c.kept), c.line);
    }
}

TEST(ConsoleText, SummaryCountsAndTime) {
    EXPECT_EQ(
        summary_text(sample_summary(), false),
        "\ntest result: FAILED. 1 passed; 2 failed; 1 ignored; 0 measured; 3 filtered out; finished in 1.24s\n\n");
    EXPECT_EQ(
        summary_text(sample_summary(), true),
        "\ntest result: \x1b[31mFAILED\x1b[0m. 1 passed; 2 failed; 1 ignored; 0 measured; 3 filtered out; "
        "finished in 1.24s\n\n");
    RunSummary empty;
    EXPECT_EQ(
        summary_text(empty, false),
        "\ntest result: ok. 0 passed; 0 failed; 0 ignored; 0 measured; 0 filtered out; finished in 0.00s\n\n");
}

}  // namespace
}  // namespace harness
