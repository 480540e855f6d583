// The text of --help: the usage line, every option with its help text in
// order, and how filters, threads, order and capture work.
#include "harness/cli/help.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "harness/cli/option_table.hpp"

namespace harness {
namespace {

// The program name must appear just as it was passed in, with its directories, and "..." gets no
// special treatment.
TEST(Help, UsageLineNamesTheProgramAsInvoked) {
    // rfind with position 0 can match only at the very start, so a result of 0 means that the help
    // begins with this line.
    EXPECT_EQ(help_text("./build/native_rook")
                  .rfind("Usage: ./build/native_rook [OPTIONS] [FILTERS...]\n", 0),
              0u);
    EXPECT_EQ(help_text("...").rfind("Usage: ... [OPTIONS] [FILTERS...]\n", 0), 0u);
}

// Walks through the help once with a moving position, so that an option found out of order fails.
// The blank after most names makes the whole name match: "--test " does not match
// "--test-threads". "--include-ignored" has none, as its names are too wide and a line break
// follows them.
TEST(Help, ListsEveryOptionWithItsHelpTextInOrder) {
    // Neither experimental options nor a tool path are given, so this is the short form of the
    // help.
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
        // The line break in front ties the match to the start of a line, so a mention of the
        // option inside some other text does not count.
        const std::size_t name_at = help.find("\n" + names, at);
        ASSERT_NE(name_at, std::string::npos);
        // Fatal checks guard both positions, because substr and the next search would otherwise
        // work with npos.
        const std::size_t text_at = help.find(text, name_at);
        ASSERT_NE(text_at, std::string::npos);
        // The help text belongs to this option: no other option line between.
        const std::string between = help.substr(name_at + 1, text_at - name_at - 1);
        // The piece begins after the option's own line break, so only a later entry can match:
        // this line catches one with a short name, the next one with a long name alone.
        EXPECT_EQ(between.find("\n    -"), std::string::npos);
        EXPECT_EQ(between.find("\n        -"), std::string::npos);
        // The next option must come after this text, which is what enforces the order.
        at = text_at;
    }
    // The search respects case and hyphens, so neither NATIVE_ROOK_NOCAPTURE nor --no-capture
    // matches.
    EXPECT_EQ(help.find("nocapture"), std::string::npos);
    // Experimental options are named in a paragraph, not listed as options.
    EXPECT_EQ(help.find("\n        --fail-fast "), std::string::npos);
}

TEST(Help, ExplainsFiltersThreadsOrderAndCapture) {
    const std::string help = help_text("prog");
    // Only the presence of each fragment matters here; the exact wording and order are held by the
    // next test.
    for (const std::string fragment :
         {"FILTER", "contains any of the filters", "--test-threads is set to 1",
          "alphabetical order", "--no-capture", "NATIVE_ROOK_TEST_THREADS",
          "NATIVE_ROOK_NOCAPTURE"}) {
        // Not fatal, so one run reports all fragments that are missing.
        EXPECT_NE(help.find(fragment), std::string::npos) << fragment;
    }
}

// The help of an ordinary run, byte for byte: the option list and texts,
// and the paragraphs on filters, threads, order, capture, the tool-run limit
// and the tool under test. A change to any of it is deliberate. The last
// paragraph, on the experimental options, follows (below).
TEST(Help, OfAnOrdinaryRunIsExactlyThis) {
    const std::string expected =
        "Usage: prog [OPTIONS] [FILTERS...]\n"
        "\n"
        "Options:\n"
        "        --include-ignored\n"
        "                        Run ignored and not ignored tests\n"
        "        --ignored       Run only ignored tests\n"
        "        --test          Run tests and not benchmarks\n"
        "        --bench         Run benchmarks instead of tests\n"
        "        --list          List all tests and benchmarks\n"
        "    -h, --help          Display this message\n"
        "        --logfile PATH  Write logs to the specified file (deprecated)\n"
        "        --no-capture    don't capture stdout/stderr of each task, allow printing directly\n"
        "        --test-threads n_threads\n"
        "                        Number of threads used for running tests in parallel\n"
        "        --skip FILTER   Skip tests whose names contain FILTER (this flag can be used multiple times)\n"
        "    -q, --quiet         Display one character per test instead of one line. Alias to --format=terse\n"
        "        --exact         Exactly match filters rather than by substring\n"
        "        --color auto|always|never\n"
        "                        Colour the result words: auto = only when output is captured and stdout is a terminal (default), always, never\n"
        "        --format pretty|terse|json|junit\n"
        "                        Form of the report: pretty = one line per test (default), terse = one character per test; json and junit are experimental and refused\n"
        "        --show-output   Show captured stdout of successful tests\n"
        "\n"
        "The FILTER string is tested against the name of every test; a test runs\n"
        "if its name contains any of the filters given (with --exact: if its name\n"
        "equals one of them). Without a filter every test runs.\n"
        "\n"
        "All tests run in parallel, each on a thread of its own, unless\n"
        "--test-threads is set to 1. Without --test-threads the environment\n"
        "variable NATIVE_ROOK_TEST_THREADS gives the number of threads;\n"
        "without either, the number of processors available to the program does.\n"
        "\n"
        "Tests are started in alphabetical order of their names.\n"
        "\n"
        "The standard output and standard error of each test are captured and\n"
        "shown only for a failed test (or with --show-output), unless --no-capture\n"
        "is given or the environment variable NATIVE_ROOK_NOCAPTURE is set to a\n"
        "value other than \"0\".\n"
        "\n"
        "Each run of the tool under test, and each wait for one started in the\n"
        "background, ends only when the tool does, unless the environment variable\n"
        "NATIVE_ROOK_TOOL_TIMEOUT sets a limit: a positive number of seconds\n"
        "(fractions allowed). A run over the limit is stopped, with the processes it\n"
        "started, and its test fails with a message that names the limit.\n"
        "\n"
        "The tool under test is the one this program was built with:\n"
        "    /opt/rook/bin/rook\n"
        "Its path is fixed when the program is built; ROOK_BIN_PATH in the\n"
        "environment of a run does not change it (a run warns when it names\n"
        "another file).\n"
        "\n";
    // The tool path is given so that its paragraph is part of the text that is compared.
    const std::string help = help_text("prog", false, "/opt/rook/bin/rook");
    // Only the start is compared. A help shorter than expected gives a shorter substr and so fails
    // as well.
    EXPECT_EQ(help.substr(0, expected.size()), expected);
    // The expected text ends with an empty line, and the search starts at its last line break. A
    // match at that very place shows that the experimental paragraph follows at once, with nothing
    // in between.
    EXPECT_EQ(help.find("\nExperimental options are refused", expected.size() - 1),
              expected.size() - 1);
}

// The last paragraph of an ordinary run's help says how to enable the
// experimental options and names each one the option table holds, in its
// order, in lines of at most 76 columns.
TEST(Help, OfAnOrdinaryRunEndsByNamingTheExperimentalOptionsAndHowToEnableThem) {
    const std::string help = help_text("prog", false, "/opt/rook/bin/rook");
    // The paragraph has no empty line inside it, so the last pair of line breaks is the one in
    // front of it.
    const std::size_t at = help.rfind("\n\n");
    ASSERT_NE(at, std::string::npos);
    const std::string paragraph = help.substr(at + 2);
    // The line breaks are part of this check, so it also pins where the words are wrapped. The
    // --format values come first, ahead of the names from the table.
    EXPECT_TRUE(paragraph.starts_with(
        "Experimental options are refused unless they are enabled: set\n"
        "NATIVE_ROOK_UNSTABLE=1 in the environment and give -Z unstable-options, and\n"
        "--help lists them with their texts. They are --format json|junit,"))
        << paragraph;
    // Each line break becomes one space, so a name is found even when it is wrapped before its
    // argument. The final line break turns into the space that ". " needs after the last name.
    std::string joined;
    for (const char c : paragraph) {
        joined += c == '\n' ? ' ' : c;
    }
    std::size_t column = 0;
    for (const char c : paragraph) {
        // Counts the characters since the last line break, so the line that is too long fails from
        // its 77th character on.
        column = c == '\n' ? 0 : column + 1;
        EXPECT_LE(column, 76u) << paragraph;
    }
    // Rebuilds the names from the table's fixed argument, while the help asks the option's own
    // help function if it has one. An experimental option whose function returns another argument
    // would therefore fail here.
    std::vector<std::string> names;
    for (const OptionDef& option : option_table()) {
        if (option.experimental && !option.enables_experimental) {
            names.push_back("--" + std::string(option.long_name) +
                            (option.argument.empty() ? "" : " " + std::string(option.argument)));
        }
    }
    // With two or more names the " and " before the last one is exercised, and names.back() below
    // is valid.
    ASSERT_GE(names.size(), 2u);
    std::size_t from = 0;
    for (std::size_t i = 0; i < names.size(); ++i) {
        // For three names the endings are ", ", " and " and ". ", the same joining as in the help
        // but with the space that follows.
        const std::string after = i + 1 == names.size()   ? ". "
                                  : i + 2 == names.size() ? " and "
                                                          : ", ";
        const std::size_t found = joined.find(" " + names[i] + after, from);
        EXPECT_NE(found, std::string::npos) << names[i] << " in order, in: " << joined;
        // Moving on to the place found enforces the order. After a miss the position stays, so the
        // remaining names are still searched for and reported one by one.
        from = found == std::string::npos ? from : found;
    }
    // Uses the paragraph with its line breaks, so the last name and its argument have to stand on
    // one line.
    EXPECT_TRUE(paragraph.ends_with(names.back() + ".\n")) << paragraph;
}

// Enabled, the help lists each experimental option with its text, and its
// --format line no longer calls json and junit refused.
TEST(Help, WithTheExperimentalOptionsEnabledListsThemWithTheirTexts) {
    const std::string help = help_text("prog", true, "/opt/rook/bin/rook");
    // Serves as the contrast: each line below must be in the enabled help and absent from this
    // one, which shows that enabling is what brings it in.
    const std::string ordinary = help_text("prog", false, "/opt/rook/bin/rook");
    // The padding is part of each string. "-Z unstable-options" takes 23 columns with its indent
    // and so gets one space, while the --format entry is wider than the column and continues on
    // the next line. The --repeat string stops before the end of its line, so its text may go on.
    for (const std::string line :
         {"\n    -Z unstable-options Enable the experimental options (needs "
          "NATIVE_ROOK_UNSTABLE=1)\n",
          "\n        --fail-fast     Start no further test after the first failure; running "
          "tests finish\n",
          "\n        --repeat N      Run the selected tests N times (1 to 10000)",
          "\n        --format json|junit\n                        Report as one JSON object per "
          "line, or as one JUnit XML document\n",
          "terse = one character per test; json and junit are experimental (see below)\n"}) {
        EXPECT_NE(help.find(line), std::string::npos) << line;
        EXPECT_EQ(ordinary.find(line), std::string::npos) << line;
    }
    // In ordinary help the --format entry ends with this word, so its absence shows that the text
    // changed and was not merely added to.
    EXPECT_EQ(help.find("refused\n"), std::string::npos) << help;
    // The naming paragraph and the list exclude each other, so the former must be gone.
    EXPECT_EQ(help.find("Experimental options are refused unless"), std::string::npos) << help;
}

}  // namespace
}  // namespace harness
