// The texts of the console report: result words, the running line, the
// closing sections and the summary.
#include "harness/report/console_text.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "harness/report/flaky_text.hpp"
#include "test_support/harness_run.hpp"

namespace harness {
namespace {

// The reason of an ignored test stands inside the colour codes, so the reset code comes after the
// whole phrase and not after the word.
TEST(ConsoleText, ResultWordsPlainAndColored) {
    struct WordCase {
        TestOutcome outcome;
        std::string plain;
        std::string colored;
    };
    // The braces of an outcome hold its status, its captured output and its ignore reason, in that
    // order, here and in the samples below.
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
    // Only a count of 1 takes the singular; 0 takes the plural.
    EXPECT_EQ(running_line(0), "\nrunning 0 tests\n");
    EXPECT_EQ(running_line(1), "\nrunning 1 test\n");
    EXPECT_EQ(running_line(22), "\nrunning 22 tests\n");
    EXPECT_EQ(running_line(22, 7), "\nrunning 22 tests (shuffle seed: 7)\n");
    // Only a repeated run says how many runs may be in flight.
    EXPECT_EQ(running_line(22, std::nullopt, 1000, 32),
              "\nrunning 22 tests 1000 times, at most 32 at once\n");
    // Tests and times are made singular independently of each other, and the seed comes last,
    // after the limit on runs at once.
    EXPECT_EQ(running_line(1, 7, 1, 1),
              "\nrunning 1 test 1 time, at most 1 at once (shuffle seed: 7)\n");
    EXPECT_EQ(long_running_line("native_setup", std::chrono::seconds(60)),
              "test native_setup has been running for over 60 seconds\n");
}

// A FinishedTest points at its test instead of holding it, so these live at namespace scope and
// outlast every summary built below. Their index order is also their name order.
const TestDesc kNamed[] = {{"a_first", test_support::empty_test},
                           {"b_second", test_support::empty_test},
                           {"c_third", test_support::empty_test},
                           {"d_fourth", test_support::empty_test}};

// Two failed, one passed and one ignored test. The passed one holds a byte that is not UTF-8 and
// ends without a line feed; the failed a_first captured nothing. The tests below rely on each of
// these details.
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
    // 1.236 seconds tells rounding from cutting off: two decimals must read 1.24, not 1.23.
    summary.elapsed = std::chrono::milliseconds(1236);
    return summary;
}

// c_third finished before a_first, yet the names put a_first first. As a_first has no output, it
// gets no block and appears only among the names.
TEST(ConsoleText, ClosingSectionsInFinishingOrderThenSortedNames) {
    EXPECT_EQ(closing_sections(sample_summary(), false),
              "\nfailures:\n"
              "\n"
              "---- c_third stdout ----\nc output\n\n"
              "\nfailures:\n"
              "    a_first\n"
              "    c_third\n");
    // The byte \xFF comes back as EF BF BD, the UTF-8 form of U+FFFD. The output of b_second has
    // no line feed of its own, so no empty line follows it as one does after c_third's. The
    // ignored d_fourth is in neither section.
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
    // With no blocks the empty line between title and output is gone too, and the second title
    // follows the first at once.
    EXPECT_EQ(closing_sections(summary, true),
              "\nsuccesses:\n\nsuccesses:\n    a_first\n\nfailures:\n\nfailures:\n    b_second\n");
    // Removes the failed b_second and leaves one passed test, which without show_output calls for
    // no section at all.
    summary.finished.erase(summary.finished.begin());
    EXPECT_EQ(closing_sections(summary, false), "");
}

// A kept folder's line is one line of plain text whatever DIR holds: a line
// feed, a carriage return or an ESC would end it or act on the terminal.
TEST(ConsoleText, KeptLineShowsControlBytesVisibly) {
    struct Case {
        // The first field is the folder's path and the third the error; the second is empty in
        // every case here.
        KeptFolder kept;
        std::string line;
    };
    // Valid UTF-8 such as the é in the second case stays as it is, while a lone \xFF is escaped.
    // The backslash is doubled so that a path holding the characters \x0A cannot be mistaken for
    // one holding a line feed. The last two cases escape the error text in the same way.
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
    // Only the verdict is coloured; the reset code stands before the full stop.
    EXPECT_EQ(
        summary_text(sample_summary(), true),
        "\ntest result: \x1b[31mFAILED\x1b[0m. 1 passed; 2 failed; 1 ignored; 0 measured; 3 filtered out; "
        "finished in 1.24s\n\n");
    // A run in which nothing finished has no failure, so its verdict is ok.
    RunSummary empty;
    EXPECT_EQ(
        summary_text(empty, false),
        "\ntest result: ok. 0 passed; 0 failed; 0 ignored; 0 measured; 0 filtered out; finished in 0.00s\n\n");
}

// A run of one test with repetitions: `failed` repetitions that failed every
// attempt, `flaky` that failed once and then passed, the rest passed.
RunSummary repeated(const std::vector<char>& runs) {
    RunSummary summary;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        // 'F' is the only character that ends as failed; 'f' ends as passed and becomes flaky
        // through the failed attempt added below.
        FinishedTest finished{&kNamed[0],
                              {runs[i] == 'F' ? TestStatus::failed : TestStatus::passed, "", ""}};
        // Repetitions count from 1, so the second character is repetition 2.
        finished.repetition = i + 1;
        finished.attempt_limit = 2;
        // Both 'F' and 'f' get a failed first attempt; the final outcome alone tells them apart.
        if (runs[i] != '.') {
            finished.failed_attempts.push_back({1, {TestStatus::failed, "", ""}});
        }
        summary.finished.push_back(std::move(finished));
    }
    return summary;
}

// Flaky runs stand apart from failed ones; without any, the tally and the
// summary read as they always have.
TEST(ConsoleText, TallyAndCountsTellFlakyRunsFromFailedOnes) {
    struct Case {
        std::vector<char> runs;
        std::string tally;
        std::string count;
    };
    // The count text covers flaky runs only, so it stays empty for the first case although two of
    // its runs failed. In the third case the flaky run is repetition 1 and the failed one
    // repetition 3, which shows that the two firsts are kept separately.
    const std::vector<Case> cases = {
        {{'.', 'F', '.', 'F'}, "a_first: 2 of 4 runs failed (first: repetition 2)\n\n", ""},
        {{'.', 'f', 'f', '.'},
         "a_first: 0 of 4 runs failed, 2 flaky (first flaky: repetition 2)\n\n",
         "flaky: 2 runs (failed, then passed on a retry)\n\n"},
        {{'f', '.', 'F'},
         "a_first: 1 of 3 runs failed, 1 flaky (first: repetition 3, first flaky: repetition "
         "1)\n\n",
         "flaky: 1 run (failed, then passed on a retry)\n\n"},
        {{'.', '.'}, "", ""},
    };
    for (const Case& c : cases) {
        // Names the case by its characters, such as "f.F", in the message of a failed check.
        SCOPED_TRACE(std::string(c.runs.begin(), c.runs.end()));
        const RunSummary summary = repeated(c.runs);
        EXPECT_EQ(tally_text(summary), c.tally);
        EXPECT_EQ(flaky_count_text(summary), c.count);
    }
}

TEST(ConsoleText, AFlakyTestFailsTheSummaryOnlyWhenFlakyTestsFailTheRun) {
    RunSummary summary;
    FinishedTest flaky{&kNamed[0], {TestStatus::passed, "", ""}};
    // One failed attempt out of at most three puts the pass on attempt 2, hence "2 of 3" in the
    // note.
    flaky.attempt_limit = 3;
    flaky.failed_attempts.push_back({1, {TestStatus::failed, "first try\n", ""}});
    summary.finished.push_back(flaky);
    EXPECT_EQ(flaky_note(flaky), " (flaky: passed on attempt 2 of 3)");
    EXPECT_EQ(flaky_count_text(summary), "flaky: 1 test (failed, then passed on a retry)\n\n");
    // The 20 characters reach just past the passed count; with FAILED in place of ok the same
    // stretch takes 24.
    EXPECT_EQ(summary_text(summary, false).substr(0, 20), "\ntest result: ok. 1 ");
    // The outcome stays the same and only this flag changes, so the verdict turns to FAILED while
    // the test still counts as passed.
    summary.flaky_fails = true;
    EXPECT_EQ(summary_text(summary, false).substr(0, 24), "\ntest result: FAILED. 1 ");
    EXPECT_EQ(flaky_failure_line(summary),
              "error: the run fails because 1 test was flaky (failed, then passed on a retry) and "
              "--flaky-result is fail\n");
    // The block is labelled attempt 1 because it shows the failed try. The test ended as passed,
    // so there is no failures section.
    EXPECT_EQ(closing_sections(summary, false),
              "\nflaky:\n\n---- a_first stdout (attempt 1 of 3) ----\nfirst try\n\n"
              "\nflaky:\n    a_first\n");
}

}  // namespace
}  // namespace harness
