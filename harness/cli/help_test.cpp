// The text of --help: the usage line, every option with its help text in
// order, and how filters, threads, order and capture work.
#include "harness/cli/help.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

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

}  // namespace
}  // namespace harness
