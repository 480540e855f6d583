#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness/cli/help.hpp"
#include "harness/report/console_text.hpp"
#include "harness/report/listing.hpp"
#include "testing/harness_run.hpp"

namespace harness {
namespace {

TEST(Help, UsageLineNamesTheProgramAsInvoked) {
    EXPECT_EQ(help_text("./build/native_rook")
                  .rfind("Usage: ./build/native_rook [OPTIONS] [FILTERS...]\n", 0),
              0u);
    EXPECT_EQ(help_text("...").rfind("Usage: ... [OPTIONS] [FILTERS...]\n", 0), 0u);
}

TEST(Help, ListsEveryOptionWithItsHelpTextInOrder) {
    const std::string help = help_text("prog");
    // Each option with its help text, in the order they must appear.
    const std::vector<std::pair<std::string, std::string>> options = {
        {"        --include-ignored", "Run ignored and not ignored tests"},
        {"        --ignored ", "Run only ignored tests"},
        {"        --test ", "Run tests and not benchmarks"},
        {"        --bench ", "Run benchmarks instead of tests"},
        {"        --list ", "List all tests and benchmarks"},
        {"    -h, --help ", "Display this message"},
        {"        --logfile PATH ", "Write logs to the specified file (deprecated)"},
        {"        --no-capture ",
         "don't capture stdout/stderr of each task, allow printing directly"},
        {"        --test-threads n_threads",
         "Number of threads used for running tests in parallel"},
        {"        --skip FILTER ",
         "Skip tests whose names contain FILTER (this flag can be used multiple times)"},
        {"    -q, --quiet ",
         "Display one character per test instead of one line. Alias to --format=terse"},
        {"        --exact ", "Exactly match filters rather than by substring"},
        {"        --color auto|always|never", "auto"},
        {"        --format pretty|terse|json|junit", "terse"},
        {"        --show-output ", "Show captured stdout of successful tests"},
    };
    std::size_t at = 0;
    for (const auto& [names, text] : options) {
        SCOPED_TRACE(names);
        const std::size_t name_at = help.find("\n" + names, at);
        ASSERT_NE(name_at, std::string::npos);
        const std::size_t text_at = help.find(text, name_at);
        ASSERT_NE(text_at, std::string::npos);
        // The help text belongs to this option: no other option line between.
        const std::string between = help.substr(name_at + 1, text_at - name_at - 1);
        EXPECT_EQ(between.find("\n    -"), std::string::npos);
        EXPECT_EQ(between.find("\n        -"), std::string::npos);
        at = text_at;
    }
    EXPECT_EQ(help.find("nocapture"), std::string::npos);
    EXPECT_EQ(help.find("fail-fast"), std::string::npos);
}

TEST(Help, ExplainsFiltersThreadsOrderAndCapture) {
    const std::string help = help_text("prog");
    for (const std::string fragment :
         {"FILTER", "contains any of the filters", "--test-threads is set to 1",
          "alphabetical order", "--no-capture", "NATIVE_ROOK_TEST_THREADS",
          "NATIVE_ROOK_NOCAPTURE"}) {
        EXPECT_NE(help.find(fragment), std::string::npos) << fragment;
    }
}

const TestDesc kReportTests[] = {{"alpha", test_support::empty_test},
                                 {"beta", test_support::empty_test}};

TEST(Listing, DefaultAndTerseForms) {
    const std::vector<const TestDesc*> two{&kReportTests[0], &kReportTests[1]};
    const std::vector<const TestDesc*> one{&kReportTests[1]};
    const std::vector<const TestDesc*> none;
    EXPECT_EQ(listing_text(two, ReportFormat::pretty),
              "alpha: test\nbeta: test\n\n2 tests, 0 benchmarks\n");
    EXPECT_EQ(listing_text(one, ReportFormat::pretty), "beta: test\n\n1 test, 0 benchmarks\n");
    EXPECT_EQ(listing_text(none, ReportFormat::pretty), "0 tests, 0 benchmarks\n");
    EXPECT_EQ(listing_text(two, ReportFormat::terse), "alpha: test\nbeta: test\n");
    EXPECT_EQ(listing_text(none, ReportFormat::terse), "");
}

TEST(ReportText, ResultWordsPlainAndColored) {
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

TEST(ReportText, RunningAndLongRunningLines) {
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

TEST(ReportText, ClosingSectionsInFinishingOrderThenSortedNames) {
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

TEST(ReportText, SectionsWithoutCapturedOutputOnlyListNames) {
    RunSummary summary;
    summary.finished = {{&kNamed[1], {TestStatus::failed, "", ""}},
                        {&kNamed[0], {TestStatus::passed, "", ""}}};
    EXPECT_EQ(closing_sections(summary, true),
              "\nsuccesses:\n\nsuccesses:\n    a_first\n\nfailures:\n\nfailures:\n    b_second\n");
    summary.finished.erase(summary.finished.begin());
    EXPECT_EQ(closing_sections(summary, false), "");
}

TEST(ReportText, SummaryCountsAndTime) {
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
