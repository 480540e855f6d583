/*
 * Feeds argument lists to parse_options and compares the outcome with an exact error message or a
 * whole expected Options value. The rows live in tables: one pair is parsed as an ordinary run,
 * the other with unstable_allowed set to true. The ordinary error table is used twice, first on
 * the parser alone and then through a complete harness run, which must stop with the same message
 * and start no test. Whether a test started is read from a shared counter that the one registered
 * test body increments, so each run has to reset it first. Another test takes its cases from the
 * option table itself and needs no row here.
 */
#include "harness/cli/option_parser.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "harness/cli/option_table.hpp"
#include "test_support/fake_console.hpp"
#include "test_support/harness_run.hpp"

namespace harness {
namespace {

using Args = std::vector<std::string>;

// A command line that must be refused. The same rows serve direct parsing and whole harness runs,
// so the message is held bare; the run test adds the "error: " prefix and the final newline
// itself.
struct ErrorCase {
    Args args;
    std::string message;
};

// An ordinary run's refusal names the option and both steps that enable it.
std::string refusal(const std::string& shown) {
    // The shown text puts a value after a space however it was typed, because Occurrence::shown()
    // rebuilds it: both "--shuffle-seed 7" and "--shuffle-seed=7" give '--shuffle-seed 7'. The
    // variable and the switch are spelled out instead of taken from kUnstableVariable and
    // kUnstableFlag, so changing either constant fails these tests.
    return "the experimental option '" + shown +
           "' is not supported by this test program; run without it, or enable experimental "
           "options with NATIVE_ROOK_UNSTABLE=1 and -Z unstable-options";
}

// The switch is given, the variable is missing: the refusal asks for the
// variable alone.
std::string refusal_wanting_the_variable(const std::string& shown) {
    // experimental_in() looks through all split items before the first one is applied, so this
    // wording is also due when the switch comes last: "--fail-fast -Zunstable-options" refuses
    // --fail-fast, yet already knows that the switch was given.
    return "the experimental option '" + shown +
           "' is not supported by this test program; run without it, or set "
           "NATIVE_ROOK_UNSTABLE=1 in the environment to enable it (-Z unstable-options alone "
           "does not)";
}

// These rows are parsed with unstable_allowed false. A repeated option is reported under its
// second spelling, so "-q --quiet" names 'quiet', since both spellings share one identity in the
// parser's seen set. In "-qZ other", q takes no value and the group goes on; Z is the last letter,
// so its value is the next argument. That value is not the switch, which is why the refusal there
// asks for both steps.
const std::vector<ErrorCase> kErrorCases = {
    {{"--foo"}, "Unrecognized option: 'foo'"},
    {{"--foo=1"}, "Unrecognized option: 'foo'"},
    {{"-x"}, "Unrecognized option: 'x'"},
    {{"-qx"}, "Unrecognized option: 'x'"},
    {{"--List"}, "Unrecognized option: 'List'"},
    {{"--logfile"}, "Argument to option 'logfile' missing"},
    {{"--skip"}, "Argument to option 'skip' missing"},
    {{"--test-threads"}, "Argument to option 'test-threads' missing"},
    {{"--color"}, "Argument to option 'color' missing"},
    {{"--format"}, "Argument to option 'format' missing"},
    {{"-Z"}, "Argument to option 'Z' missing"},
    {{"--shuffle-seed"}, "Argument to option 'shuffle-seed' missing"},
    {{"--list", "--list"}, "Option 'list' given more than once"},
    {{"-q", "-q"}, "Option 'q' given more than once"},
    {{"-q", "--quiet"}, "Option 'quiet' given more than once"},
    {{"-h", "--help"}, "Option 'help' given more than once"},
    {{"--exact", "a", "--exact"}, "Option 'exact' given more than once"},
    {{"--test-threads", "2", "--test-threads=3"}, "Option 'test-threads' given more than once"},
    {{"--no-capture", "--nocapture"}, "Option 'nocapture' given more than once"},
    {{"--logfile", "a", "--logfile", "b"}, "Option 'logfile' given more than once"},
    {{"--color=never", "--color=never"}, "Option 'color' given more than once"},
    {{"--show-output", "--show-output"}, "Option 'show-output' given more than once"},
    {{"--list=x"}, "Option 'list' does not take an argument"},
    {{"--help=yes"}, "Option 'help' does not take an argument"},
    {{"--nocapture="}, "Option 'nocapture' does not take an argument"},
    {{"--test-threads", "0"}, "argument for --test-threads must not be 0"},
    {{"--test-threads=00"}, "argument for --test-threads must not be 0"},
    {{"--test-threads", "x"},
     "argument for --test-threads must be a number > 0 (error: 'x' is not a decimal number)"},
    {{"--test-threads=-1"},
     "argument for --test-threads must be a number > 0 (error: '-1' is not a decimal number)"},
    {{"--test-threads", "2x"},
     "argument for --test-threads must be a number > 0 (error: '2x' is not a decimal number)"},
    {{"--test-threads="},
     "argument for --test-threads must be a number > 0 (error: the value is empty)"},
    {{"--test-threads", "99999999999999999999999"},
     "argument for --test-threads must be a number > 0 (error: '99999999999999999999999' is too large)"},
    {{"--color", "blue"}, "argument for --color must be auto, always, or never (was blue)"},
    {{"--color="}, "argument for --color must be auto, always, or never (was )"},
    {{"--color", "Always"}, "argument for --color must be auto, always, or never (was Always)"},
    {{"--format", "xml"}, "argument for --format must be pretty, terse, json or junit (was xml)"},
    {{"--format=Terse"}, "argument for --format must be pretty, terse, json or junit (was Terse)"},
    {{"--ignored", "--include-ignored"},
     "the options --include-ignored and --ignored are mutually exclusive"},
    {{"--include-ignored", "x", "--ignored"},
     "the options --include-ignored and --ignored are mutually exclusive"},
    {{"-Z", "unstable-options"}, refusal_wanting_the_variable("-Z unstable-options")},
    {{"-Zunstable-options", "--help"}, refusal_wanting_the_variable("-Z unstable-options")},
    {{"--fail-fast", "-Zunstable-options"}, refusal_wanting_the_variable("--fail-fast")},
    {{"-qZ", "other"}, refusal("-Z other")},
    {{"--fail-fast"}, refusal("--fail-fast")},
    {{"--shuffle"}, refusal("--shuffle")},
    {{"--shuffle-seed", "7"}, refusal("--shuffle-seed 7")},
    {{"--shuffle-seed=7"}, refusal("--shuffle-seed 7")},
    {{"--report-time"}, refusal("--report-time")},
    // Enabling would not help: it is refused then too, with its reason.
    {{"--ensure-time"},
     "the experimental option '--ensure-time' is not supported by this test program; run "
     "without it"},
    {{"--format", "json"}, refusal("--format json")},
    {{"--format=junit"}, refusal("--format junit")},
    {{"--force-run-in-process"}, refusal("--force-run-in-process")},
    {{"--exclude-should-panic"}, refusal("--exclude-should-panic")},
    {{"--timeline", "run.json"}, refusal("--timeline run.json")},
    {{"--keep-failed", "kept"}, refusal("--keep-failed kept")},
    {{"--repeat", "50"}, refusal("--repeat 50")},
    {{"--leak-result", "fail"}, refusal("--leak-result fail")},
    {{"--retries", "2"}, refusal("--retries 2")},
    {{"--flaky-result=fail"}, refusal("--flaky-result fail")},
    {{"--output-junit", "r.xml"}, refusal("--output-junit r.xml")},
    {{"--output-json=r.json"}, refusal("--output-json r.json")},
    {{"--annotations", "github"}, refusal("--annotations github")},
    {{"--list", "--fail-fast"}, refusal("--fail-fast")},
    // The first problem in argument order is the one reported.
    {{"--fail-fast", "--foo"}, refusal("--fail-fast")},
    {{"--foo", "--fail-fast"}, "Unrecognized option: 'foo'"},
};

TEST(OptionParser, RejectsBadCommandLinesWithExactMessages) {
    for (const ErrorCase& c : kErrorCases) {
        // The rows share the assertions below, so the trace is what tells which command line
        // failed.
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const auto parsed = parse_options(c.args);
        // An ASSERT leaves the test function at once: error() is not read from a successful parse,
        // but the rows after the failing one are not tried in that run either.
        ASSERT_FALSE(parsed.ok());
        EXPECT_EQ(parsed.error().message(), c.message);
    }
}

// Every row of the option table, by each of its names: one that takes a
// value wants it, one that takes none refuses one, and only a repeatable
// option may be given twice. An experimental row is refused by name in an
// ordinary run. A row added to the table is judged here by what it says.
TEST(OptionParser, EveryRowOfTheTableIsReadAsItsRowSays) {
    for (const OptionDef& option : option_table()) {
        // Both forms are needed because messages differ in what they quote: errors about a
        // missing, unwanted or repeated value use the name without dashes ('q'), while an
        // experimental refusal quotes the option as written ('-Z v').
        std::vector<std::pair<std::string, std::string>> spellings;  // as written, as named
        if (!option.long_name.empty()) {
            spellings.emplace_back("--" + std::string(option.long_name),
                                   std::string(option.long_name));
        }
        if (option.short_name != '\0') {
            spellings.emplace_back(std::string("-") + option.short_name,
                                   std::string(1, option.short_name));
        }
        // find_long() skips rows with an empty long name, so a row without a short letter as well
        // could not be selected by an ordinary argument, and the loop below would pass without
        // checking anything.
        ASSERT_FALSE(spellings.empty());
        for (const auto& [written, name] : spellings) {
            SCOPED_TRACE(written);
            if (option.takes_argument()) {
                // The option is the last argument, so the cursor has no value left to hand out.
                // This error arises while splitting, before any option is judged, so it holds for
                // experimental rows too, even in this ordinary run.
                EXPECT_EQ(parse_options(Args{written}).error().message(),
                          "Argument to option '" + name + "' missing");
            } else if (written.starts_with("--")) {
                // Limited to long names because the short form has no "=": split_short() would
                // read "-q=1" as the letters q, = and 1 and complain about '=' as an unrecognized
                // option.
                EXPECT_EQ(parse_options(Args{written + "=1"}).error().message(),
                          "Option '" + name + "' does not take an argument");
            }
            if (option.experimental) {
                const std::string value = option.takes_argument() ? " v" : "";
                // The value "v" need not be valid for the option. In an ordinary run apply()
                // refuses an experimental row before it calls the row's own apply function, so the
                // value is not looked at.
                const Args args = option.takes_argument() ? Args{written, "v"} : Args{written};
                const auto refused = parse_options(args);
                ASSERT_FALSE(refused.ok());
                // The comparison stops at the common beginning because the endings differ: a row
                // with an unsupported_because reason ends in "run without it", the others go on to
                // name the steps that enable them.
                EXPECT_TRUE(refused.error().message().starts_with(
                    "the experimental option '" + written + value + "' is not supported"))
                    << refused.error().message();
            } else if (!option.repeatable && !option.takes_argument()) {
                // Rows that take a value are left out, since the table does not give this loop a
                // value the row would accept. A flag must parse when given once, which shows that
                // the error for two comes from the repetition.
                EXPECT_TRUE(parse_options(Args{written}).ok());
                EXPECT_EQ(parse_options(Args{written, written}).error().message(),
                          "Option '" + name + "' given more than once");
            }
        }
    }
}

// The registered lambda captures nothing, so the count has to live outside the tests. It is atomic
// so that it stays correct if the body runs on another thread than the test that reads it. It
// carries over from run to run, hence the reset before each one.
std::atomic<int> g_runs_started{0};

// One entry without conditions, so the count after a run is simple to judge: 0 if the run was
// stopped beforehand, 1 if it went ahead once.
const TestDesc kCountingRegistry[] = {
    {.name = "counting", .entry = [] { ++g_runs_started; }},
};

// Repeats the ordinary error table through the whole harness. The expected refusals name both
// steps, or the variable alone, so they hold only while the run does not see NATIVE_ROOK_UNSTABLE
// set to 1.
TEST(OptionParser, RefusedCommandLineStopsTheRunBeforeAnyTest) {
    for (const ErrorCase& c : kErrorCases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        g_runs_started = 0;
        const auto run = test_support::run_harness(c.args, kCountingRegistry);
        // The exit status for a refused command line; a run whose tests pass ends with 0, as the
        // last test in these sources checks.
        EXPECT_EQ(run.status, 101);
        EXPECT_EQ(run.err, "error: " + c.message + "\n");
        // Some rows also ask for output, such as "-Zunstable-options --help" and "--list
        // --fail-fast". Neither the help nor the list may appear, because the refusal comes before
        // any option takes effect.
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(g_runs_started, 0);
    }
}

// An accepted command line with the differences it makes to a default Options. The two are
// compared as a whole, so a row must set each field that changes, and an option that also touches
// another compared field makes its row fail.
struct SuccessCase {
    Args args;
    std::function<void(Options&)> expect;  // changes from the default Options
};

// Several rows fix how values are cut out. "--skip --list" takes "--list" as the value, so nothing
// is listed. "--skip=" has a present but empty value, unlike "--skip" alone, which lacks one.
// "--logfile=x=y" is cut at the first "=", leaving "x=y". "012" is read as decimal 12, not as
// octal. A lone "-" is too short to be an option and becomes a filter.
const std::vector<SuccessCase> kSuccessCases = {
    {{}, [](Options&) {}},
    {{"deliver", "stop"},
     [](Options& o) {
         o.filters = {"deliver", "stop"};
     }},
    {{"a", "--list", "b"},
     [](Options& o) {
         o.filters = {"a", "b"};
         // --list takes no value, so the "b" after it stays a filter; the filters keep their order
         // across the options between them.
         o.list = true;
     }},
    {{"--skip", "a", "--skip=b"},
     [](Options& o) {
         o.skip_filters = {"a", "b"};
     }},
    {{"--skip", "--list"}, [](Options& o) { o.skip_filters = {"--list"}; }},
    {{"--skip="}, [](Options& o) { o.skip_filters = {""}; }},
    {{"--exact"}, [](Options& o) { o.exact = true; }},
    {{"--test-threads", "3"}, [](Options& o) { o.test_threads = 3; }},
    {{"--test-threads=012"}, [](Options& o) { o.test_threads = 12; }},
    {{"--logfile", "x.log"}, [](Options& o) { o.logfile = "x.log"; }},
    {{"--logfile=x=y"}, [](Options& o) { o.logfile = "x=y"; }},
    {{"--no-capture"}, [](Options& o) { o.no_capture = true; }},
    {{"--nocapture"}, [](Options& o) { o.no_capture = true; }},
    {{"-q"}, [](Options& o) { o.format = kTerseForm; }},
    {{"--quiet"}, [](Options& o) { o.format = kTerseForm; }},
    {{"--format", "terse"}, [](Options& o) { o.format = kTerseForm; }},
    {{"--format=pretty"}, [](Options&) {}},
    {{"-q", "--format", "pretty"}, [](Options& o) { o.format = kTerseForm; }},
    {{"--color", "always"}, [](Options& o) { o.color = ColorChoice::always; }},
    {{"--color=never"}, [](Options& o) { o.color = ColorChoice::never; }},
    {{"--color", "auto"}, [](Options& o) { o.color = ColorChoice::automatic; }},
    {{"--show-output"}, [](Options& o) { o.show_output = true; }},
    {{"--list"}, [](Options& o) { o.list = true; }},
    {{"-h"}, [](Options& o) { o.help = true; }},
    {{"--help"}, [](Options& o) { o.help = true; }},
    {{"-qh"},
     [](Options& o) {
         o.help = true;
         // -q only marks the run as quiet; finish() then puts the terse form in place of any
         // format. This is why "-q --format pretty" also ends up terse, whichever of the two comes
         // first.
         o.format = kTerseForm;
     }},
    {{"--ignored"}, [](Options& o) { o.ignored_only = true; }},
    {{"--include-ignored"}, [](Options& o) { o.include_ignored = true; }},
    {{"--bench", "--test"},
     [](Options& o) {
         o.bench = true;
         o.test = true;
     }},
    {{"--", "--list", "-q"},
     [](Options& o) {
         // The "--" itself is dropped, and what follows is kept as filters even where it looks
         // like an option.
         o.filters = {"--list", "-q"};
     }},
    {{"-"}, [](Options& o) { o.filters = {"-"}; }},
};

TEST(OptionParser, FillsOptionsFromEveryArgumentForm) {
    for (const SuccessCase& c : kSuccessCases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const auto parsed = parse_options(c.args);
        ASSERT_TRUE(parsed.ok()) << parsed.error().message();
        Options expected;
        c.expect(expected);
        // A mismatch prints only the comparison and the traced arguments, not the field that
        // differs.
        EXPECT_TRUE(parsed.value() == expected);
    }
}

// ---- Experimental options: NATIVE_ROOK_UNSTABLE=1 and -Z unstable-options ----

std::string refusal_with_hint(const std::string& shown) {
    // The wording for a run with the variable set and the switch absent. It does not fit "-Z
    // other", which is refused in the same state but told which -Z flag exists.
    return "the experimental option '" + shown +
           "' is not supported by this test program; run without it, or add -Z "
           "unstable-options to enable it";
}

// Expected with and without the switch: once the variable is set, apply() gives the table's reason
// before it considers whether the options are enabled. The string must stay above the table that
// copies it, because objects at namespace scope in one source file are initialized in the order of
// their definitions.
const std::string kEnsureTimeRefusal =
    "the experimental option '--ensure-time' is not supported by this test program: it fails "
    "tests that run longer than a time limit, and these tests have none (the harness never "
    "limits a test, and some tests wait on fixed pauses by design); use --report-time to see "
    "each test's time";

// One message covers each way a partition can be malformed, with the value quoted as typed: K of
// 0, K above N ("slice:3/2"), an unknown method, a missing slash, an empty or non-numeric part, a
// sign, or N of 0.
std::string partition_refusal(const std::string& value) {
    return "argument for --partition must be hash:K/N or slice:K/N, with whole numbers K from 1 to "
           "N (was " +
           value + ")";
}

// The variable is set: without -Z the refusal says how to enable the option;
// some refusals stand even with it.
const std::vector<ErrorCase> kUnstableErrorCases = {
    {{"--fail-fast"}, refusal_with_hint("--fail-fast")},
    {{"--format", "junit"}, refusal_with_hint("--format junit")},
    {{"--shuffle-seed=3", "x"}, refusal_with_hint("--shuffle-seed 3")},
    {{"--timeline=t.json"}, refusal_with_hint("--timeline t.json")},
    {{"--repeat=3"}, refusal_with_hint("--repeat 3")},
    {{"-Zunstable-options", "--repeat"}, "Argument to option 'repeat' missing"},
    {{"-Zunstable-options", "--repeat", "0"},
     "argument for --repeat must be a whole number from 1 to 10000 (was 0)"},
    {{"-Zunstable-options", "--repeat=10001"},
     "argument for --repeat must be a whole number from 1 to 10000 (was 10001)"},
    {{"-Zunstable-options", "--repeat", "x"},
     "argument for --repeat must be a whole number from 1 to 10000 (error: 'x' is not a decimal "
     "number)"},
    {{"-Zunstable-options", "--repeat", "2", "--repeat", "2"},
     "Option 'repeat' given more than once"},
    {{"-Zunstable-options", "--leak-result", "maybe"},
     "argument for --leak-result must be pass or fail (was maybe)"},
    {{"--retries=3"}, refusal_with_hint("--retries 3")},
    {{"-Zunstable-options", "--retries", "0"},
     "argument for --retries must be a whole number from 1 to 100 (was 0)"},
    {{"-Zunstable-options", "--retries=101"},
     "argument for --retries must be a whole number from 1 to 100 (was 101)"},
    {{"-Zunstable-options", "--retries", "x"},
     "argument for --retries must be a whole number from 1 to 100 (error: 'x' is not a decimal "
     "number)"},
    {{"-Zunstable-options", "--retries"}, "Argument to option 'retries' missing"},
    {{"-Zunstable-options", "--retries", "1", "--retries=2"},
     "Option 'retries' given more than once"},
    {{"--flaky-result", "pass"}, refusal_with_hint("--flaky-result pass")},
    {{"--partition", "slice:1/2"}, refusal_with_hint("--partition slice:1/2")},
    {{"-Zunstable-options", "--partition", "slice:0/2"}, partition_refusal("slice:0/2")},
    {{"-Zunstable-options", "--partition", "slice:3/2"}, partition_refusal("slice:3/2")},
    {{"-Zunstable-options", "--partition", "count:1/2"}, partition_refusal("count:1/2")},
    {{"-Zunstable-options", "--partition", "hash:1"}, partition_refusal("hash:1")},
    {{"-Zunstable-options", "--partition", "hash:1/x"}, partition_refusal("hash:1/x")},
    {{"-Zunstable-options", "--partition", "hash:/2"}, partition_refusal("hash:/2")},
    {{"-Zunstable-options", "--partition", "hash:1/0"}, partition_refusal("hash:1/0")},
    {{"-Zunstable-options", "--partition", "hash:-1/2"}, partition_refusal("hash:-1/2")},
    {{"-Zunstable-options", "--partition=hash:1/2", "--partition=hash:2/2"},
     "Option 'partition' given more than once"},
    {{"-Zunstable-options", "--flaky-result", "maybe"},
     "argument for --flaky-result must be pass or fail (was maybe)"},
    {{"-Zunstable-options", "--flaky-result=Fail"},
     "argument for --flaky-result must be pass or fail (was Fail)"},
    {{"-Zunstable-options", "--output-junit="},
     "argument for --output-junit must name a file (was empty)"},
    {{"-Zunstable-options", "--output-json", ""},
     "argument for --output-json must name a file (was empty)"},
    {{"-Zunstable-options", "--output-json", "a", "--output-json", "b"},
     "Option 'output-json' given more than once"},
    {{"-Zunstable-options", "--annotations", "gitlab"},
     "argument for --annotations must be github (was gitlab)"},
    // Workflow commands and a document cannot share standard output.
    {{"-Zunstable-options", "--annotations", "github", "--format", "junit"},
     "--annotations github writes to standard output, which --format junit gives to its "
     "document; write the document to a file with --output-junit PATH instead"},
    {{"-Zunstable-options", "--format=json", "--annotations=github"},
     "--annotations github writes to standard output, which --format json gives to its "
     "document; write the document to a file with --output-json PATH instead"},
    {{"-Zunstable-options", "--timeline"}, "Argument to option 'timeline' missing"},
    {{"-Zunstable-options", "--timeline", "a", "--timeline=b"},
     "Option 'timeline' given more than once"},
    {{"--keep-failed=kept"}, refusal_with_hint("--keep-failed kept")},
    {{"-Zunstable-options", "--keep-failed"}, "Argument to option 'keep-failed' missing"},
    {{"-Zunstable-options", "--keep-failed="},
     "argument for --keep-failed must name a folder (was empty)"},
    {{"-Z", "other"},
     "the experimental option '-Z other' is not supported by this test program; the one -Z flag "
     "is -Z unstable-options"},
    {{"--ensure-time"}, kEnsureTimeRefusal},
    {{"-Zunstable-options", "--ensure-time"}, kEnsureTimeRefusal},
    {{"-Zunstable-options", "-Z", "unstable-options"}, "Option 'Z' given more than once"},
    {{"-Zunstable-options", "--shuffle-seed", "-1"},
     "argument for --shuffle-seed must be a whole number from 0 to 18446744073709551615 (error: "
     "'-1' is not a decimal number)"},
    {{"-Zunstable-options", "--shuffle-seed=18446744073709551616"},
     "argument for --shuffle-seed must be a whole number from 0 to 18446744073709551615 (error: "
     "'18446744073709551616' is too large)"},
    {{"-Zunstable-options", "--fail-fast", "--fail-fast"},
     "Option 'fail-fast' given more than once"},
    {{"-Zunstable-options", "--format", "xml"},
     "argument for --format must be pretty, terse, json or junit (was xml)"},
    // The value of --skip is no switch.
    {{"--skip", "-Zunstable-options", "--report-time"}, refusal_with_hint("--report-time")},
};

TEST(OptionParser, WithTheVariableExperimentalOptionsNeedTheSwitch) {
    for (const ErrorCase& c : kUnstableErrorCases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        // The second argument stands for the variable being set to 1. The number rows sit just
        // outside the limits: 0 and 10001 for --repeat, 0 and 101 for --retries, and
        // 18446744073709551616, which is 2 to the power of 64, for the seed. In "--skip
        // -Zunstable-options --report-time" the switch is consumed as the value of --skip, so
        // --report-time still gets the hint.
        const auto parsed = parse_options(c.args, true);
        ASSERT_FALSE(parsed.ok());
        EXPECT_EQ(parsed.error().message(), c.message);
    }
}

// The switch is recorded in Options like any other option, so each row that gives it expects
// unstable_options to be true besides the effect of the options it enables.
const std::vector<SuccessCase> kUnstableSuccessCases = {
    {{"-Z", "unstable-options"}, [](Options& o) { o.unstable_options = true; }},
    {{"-Zunstable-options", "--partition", "hash:2/3"},
     [](Options& o) {
         o.unstable_options = true;
         o.partition = Partition{PartitionMethod::hash, 2, 3};
     }},
    {{"-Zunstable-options", "--partition=slice:30/30"},
     [](Options& o) {
         o.unstable_options = true;
         // K may equal N: 30/30 is the last part and the upper edge of the accepted range.
         o.partition = Partition{PartitionMethod::slice, 30, 30};
     }},
    // The switch may come after the options it enables.
    {{"--fail-fast", "--report-time", "-Zunstable-options"},
     [](Options& o) {
         o.unstable_options = true;
         o.fail_fast = true;
         o.report_time = true;
     }},
    {{"-Zunstable-options", "--format", "json"},
     [](Options& o) {
         o.unstable_options = true;
         o.format = "json";
     }},
    {{"--format=junit", "-qZunstable-options"},
     [](Options& o) {
         // The group holds a flag and then an option with a value: q is taken alone, and Z takes
         // the rest of the argument, "unstable-options", as its value.
         o.unstable_options = true;
         o.format = kTerseForm;  // -q wins, as it does over every --format
     }},
    {{"-Zunstable-options", "--shuffle"},
     [](Options& o) {
         o.unstable_options = true;
         o.shuffle = true;
     }},
    {{"-Zunstable-options", "--shuffle-seed", "0"},
     [](Options& o) {
         o.unstable_options = true;
         // A seed turns shuffling on by itself, without --shuffle. The seed 0 is the lowest one
         // accepted and must be kept as given.
         o.shuffle = true;
         o.shuffle_seed = 0;
     }},
    {{"-Zunstable-options", "--shuffle-seed=18446744073709551615", "--shuffle"},
     [](Options& o) {
         o.unstable_options = true;
         o.shuffle = true;
         // The largest 64-bit unsigned number, one below the value the error table rejects. The
         // --shuffle that follows must leave the seed in place.
         o.shuffle_seed = 18446744073709551615U;
     }},
    {{"-Zunstable-options", "--exclude-should-panic", "--force-run-in-process", "a"},
     [](Options& o) {
         o.unstable_options = true;
         // The field is called exclude_should_fail although the option is spelled
         // --exclude-should-panic.
         o.exclude_should_fail = true;
         o.force_run_in_process = true;
         o.filters = {"a"};
     }},
    {{"-Zunstable-options", "--timeline", "out/run.json"},
     [](Options& o) {
         o.unstable_options = true;
         o.timeline = "out/run.json";
     }},
    {{"--keep-failed", "out/kept", "-Zunstable-options"},
     [](Options& o) {
         o.unstable_options = true;
         o.keep_failed = "out/kept";
     }},
    {{"-Zunstable-options", "--repeat", "1"},
     [](Options& o) {
         o.unstable_options = true;
         o.repeat = 1;
     }},
    {{"--repeat=010000", "-Zunstable-options"},
     [](Options& o) {
         o.unstable_options = true;
         // Leading zeros do not count, so "010000" is 10000, the highest repeat count accepted.
         o.repeat = 10000;
     }},
    {{"-Zunstable-options", "--leak-result", "fail"},
     [](Options& o) {
         o.unstable_options = true;
         o.leaks_fail = true;
     }},
    {{"-Zunstable-options", "--leak-result=pass"}, [](Options& o) { o.unstable_options = true; }},
    {{"-Zunstable-options", "--retries", "100", "--flaky-result", "fail"},
     [](Options& o) {
         o.unstable_options = true;
         o.retries = 100;
         o.flaky_result = FlakyResult::fail;
     }},
    {{"--retries=01", "--flaky-result=pass", "-Zunstable-options"},
     [](Options& o) {
         o.unstable_options = true;
         // "01" is read as 1, and --flaky-result=pass needs no line here because it leaves the
         // default as it is.
         o.retries = 1;
     }},
    {{"-Zunstable-options", "--output-junit", "r.xml", "--output-json=r.json", "--annotations",
      "github", "-q"},
     [](Options& o) {
         o.unstable_options = true;
         o.output_junit = "r.xml";
         o.output_json = "r.json";
         // Annotations are accepted beside both documents because those go to files. The conflict
         // in finish() concerns only a --format that writes its document to standard output, and
         // here -q makes the format terse.
         o.github_annotations = true;
         o.format = kTerseForm;
     }},
    // Without any experimental option the variable changes nothing.
    {{"--list", "-q"},
     [](Options& o) {
         // unstable_options stays false: the variable permits the switch but does not act as one.
         o.list = true;
         o.format = kTerseForm;
     }},
};

TEST(OptionParser, WithTheVariableAndTheSwitchExperimentalOptionsAreSet) {
    for (const SuccessCase& c : kUnstableSuccessCases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const auto parsed = parse_options(c.args, true);
        ASSERT_TRUE(parsed.ok()) << parsed.error().message();
        Options expected;
        c.expect(expected);
        EXPECT_TRUE(parsed.value() == expected);
    }
}

// Only the exact value "1" makes a run non-ordinary; any other is named, as
// the other variables are, and stops the run before any test, whatever the
// command line asks for.
TEST(OptionParser, OnlyTheValueOneOfTheVariableEnablesTheSwitch) {
    // An empty value counts as set and is an error, unlike an absent variable, and " 1" shows that
    // blanks are not trimmed.
    for (const std::string value : {"0", "", "yes", "true", " 1"}) {
        // The three command lines want an experimental option, nothing, and the help. All must
        // fail alike, so the variable is judged even where no experimental option is used, and -h
        // prints no help.
        for (const Args& args : {Args{"-Zunstable-options", "--fail-fast"}, Args{}, Args{"-h"}}) {
            SCOPED_TRACE(value + " " + ::testing::PrintToString(args));
            test_support::FakeConsole console;
            console.variables = {{"NATIVE_ROOK_UNSTABLE", value}};
            g_runs_started = 0;
            const auto run = test_support::run_harness(args, kCountingRegistry, console);
            EXPECT_EQ(run.status, 101);
            EXPECT_EQ(run.out, "");
            EXPECT_EQ(run.err, "error: NATIVE_ROOK_UNSTABLE is '" + value +
                                   "', but it should be 1 (to enable the experimental options, "
                                   "with -Z unstable-options) or unset\n");
            EXPECT_EQ(g_runs_started, 0);
        }
    }
    // The counterpart to the loop: with the exact value "1" the same registry does run, so the
    // zero counts above come from the refusal and not from a registry that never starts its test.
    test_support::FakeConsole console;
    console.variables = {{"NATIVE_ROOK_UNSTABLE", "1"}};
    g_runs_started = 0;
    const auto run = test_support::run_harness({"-Zunstable-options", "--fail-fast"},
                                               kCountingRegistry, console);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(g_runs_started, 1);
}

}  // namespace
}  // namespace harness
