/*
 * Holds the table of command-line options and the small functions that carry each of them out. A
 * row pairs an option's names and help with an applier, which receives the options parsed so far
 * and one use of the option. The applier writes its result into those options and returns done,
 * returns refused for an experimental use this run does not allow, or returns an error whose
 * message names the option and usually quotes the bad value. Appliers check the value before they
 * write, so a rejected use leaves the parsed options as they were. Callers reach the rows through
 * option_table().
 */
#include "harness/cli/option_table.hpp"

#include <iterator>
#include <optional>
#include <vector>

#include "harness/cli/report_forms.hpp"
#include "harness/cli/whole_number.hpp"

namespace harness {
namespace {

using Applying = base::Result<Applied>;

// The appliers that rows share: a flag set, a text kept.

template <bool Options::*flag>
Applying set_flag(ParsedOptions& parsed, const OptionUse&) {
    // The field is a template argument, so each instantiation is a plain function that fits the
    // ApplyOption pointer in a row, with nothing to capture. The use is ignored because a flag
    // takes no value.
    parsed.options.*flag = true;
    return Applied::done;
}

template <std::optional<std::string> Options::*field>
Applying set_text(ParsedOptions& parsed, const OptionUse& use) {
    // The text is taken unchecked: an empty value is stored as a present but empty string, which
    // differs from an option that was not given. Rows that must reject an empty value use set_file
    // or set_folder.
    parsed.options.*field = use.value;
    return Applied::done;
}

// "argument for --<option>": how every message about a value begins.
std::string argument_for(const OptionUse& use) {
    // The view is turned into a string first because + does not join a std::string with a
    // string_view. For the retries row this gives "argument for --retries". It relies on the row
    // having a long name.
    return "argument for --" + std::string(use.option);
}

// A file or folder the option names: empty is an error that says what it must name.
Applying set_path(std::optional<std::string>& field, std::string_view what, const OptionUse& use) {
    // Only emptiness is checked here. Whether the path exists or can be written is not looked at,
    // so such a failure can show up only later, when the path is used.
    if (use.value.empty()) {
        return base::Error(argument_for(use) + " must name " + std::string(what) + " (was empty)");
    }
    field = use.value;
    return Applied::done;
}

template <std::optional<std::string> Options::*field>
Applying set_file(ParsedOptions& parsed, const OptionUse& use) {
    // For --output-json with an empty value the message reads "argument for --output-json must
    // name a file (was empty)".
    return set_path(parsed.options.*field, "a file", use);
}

template <std::optional<std::string> Options::*field>
Applying set_folder(ParsedOptions& parsed, const OptionUse& use) {
    return set_path(parsed.options.*field, "a folder", use);
}

// A count from 1 to `most`.
template <std::optional<std::size_t> Options::*field, std::size_t most>
Applying set_count_up_to(ParsedOptions& parsed, const OptionUse& use) {
    // Built before parsing because both errors below begin with it. The limit comes from the
    // template argument, so the message and the check cannot drift apart.
    const std::string wanted =
        argument_for(use) + " must be a whole number from 1 to " + std::to_string(most);
    const auto count = parse_count(use.value);
    // Text that is no count at all ends here, with the parser's own reason in brackets. A number
    // that parses but lies out of range is quoted back by the next check instead.
    if (!count) {
        return base::Error(wanted + " (error: " + count.error().message() + ")");
    }
    // Both ends are inclusive: with a limit of 100, "1" and "100" are kept, while "0" and "101"
    // are errors.
    if (count.value() == 0 || count.value() > most) {
        return base::Error(wanted + " (was " + use.value + ")");
    }
    parsed.options.*field = count.value();
    return Applied::done;
}

// "pass" or "fail": what a kind of test makes of the run; true for fail.
base::Result<bool> fails_the_run(const OptionUse& use) {
    // The match is exact, so "Fail" or an empty value is an error. Past this point the value can
    // only be one of the two words, which is why one comparison settles the result.
    if (use.value != "pass" && use.value != "fail") {
        return base::Error(argument_for(use) + " must be pass or fail (was " + use.value + ")");
    }
    return use.value == "fail";
}

// "a, b, c or d"
std::string listed(const std::vector<std::string_view>& words, std::string_view separator,
                   std::string_view last) {
    std::string text;
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (i > 0) {
            // `last` stands only before the final word. With ", " and " or ", three words give "a,
            // b or c", two give "a or b", one stands alone, and an empty list gives an empty
            // string.
            text += i + 1 == words.size() ? last : separator;
        }
        text += words[i];
    }
    return text;
}

std::vector<std::string_view> form_words(bool experimental_only) {
    std::vector<std::string_view> words;
    for (const ReportForm& form : report_forms()) {
        // With experimental_only false every form passes, the experimental ones included, so false
        // does not mean "stable only". The words keep the order of report_forms().
        if (form.experimental || !experimental_only) {
            words.push_back(form.word);
        }
    }
    return words;
}

// The appliers of the options that check their value.

Applying apply_test_threads(ParsedOptions& parsed, const OptionUse& use) {
    const auto count = parse_count(use.value);
    if (!count) {
        return base::Error(argument_for(use) +
                           " must be a number > 0 (error: " + count.error().message() + ")");
    }
    // Zero parses as a count, so it needs its own check and gets its own message. No upper limit
    // is set here, unlike in set_count_up_to.
    if (count.value() == 0) {
        return base::Error(argument_for(use) + " must not be 0");
    }
    parsed.options.test_threads = count.value();
    return Applied::done;
}

Applying apply_color(ParsedOptions& parsed, const OptionUse& use) {
    const std::string& value = use.value;
    if (value == "auto") {
        parsed.options.color = ColorChoice::automatic;
    } else if (value == "always") {
        parsed.options.color = ColorChoice::always;
    } else if (value == "never") {
        parsed.options.color = ColorChoice::never;
    } else {
        // Reached for anything but the three exact words, an empty value included.
        return base::Error(argument_for(use) + " must be auto, always, or never (was " + value +
                           ")");
    }
    return Applied::done;
}

Applying apply_format(ParsedOptions& parsed, const OptionUse& use) {
    // Looked up among all forms, so that an unknown word and a known but experimental one can be
    // told apart: the first is an error, the second may be refused.
    const ReportForm* form = find_report_form(use.value);
    if (form == nullptr) {
        return base::Error(argument_for(use) + " must be " +
                           listed(form_words(false), ", ", " or ") + " (was " + use.value + ")");
    }
    // Returned before the format is written, so a refused form leaves the earlier choice in place.
    // No message is made here because the parser words the refusal.
    if (form->experimental && !use.experimental_enabled) {
        return Applied::refused;
    }
    parsed.options.format = form->word;
    return Applied::done;
}

// The --format line: the forms, the stable ones described; the experimental
// ones are called refused where they are not enabled.
OptionHelp format_help(bool experimental_enabled) {
    // Owns the joined "word = description" texts. The list built from it below holds only views
    // into these strings, so this vector must outlive that call.
    std::vector<std::string> described;
    for (const ReportForm& form : report_forms()) {
        if (!form.experimental) {
            described.push_back(std::string(form.word) + " = " + std::string(form.description));
        }
    }
    const std::vector<std::string_view> experimental = form_words(true);
    std::string text =
        "Form of the report: " + listed({described.begin(), described.end()}, ", ", ", ");
    // Without experimental forms the whole clause is left out. With two, x and y, in an ordinary
    // run it adds "; x and y are experimental and refused"; with one, the verb becomes "is".
    if (!experimental.empty()) {
        text += "; " + listed(experimental, ", ", " and ") +
                (experimental.size() == 1 ? " is" : " are") + " experimental" +
                (experimental_enabled ? " (see below)" : " and refused");
    }
    // The first part is the argument hint, with all forms joined as in "a|b|c". Passing the same
    // separator twice keeps the last word from being joined differently.
    return {listed(form_words(false), "|", "|"), text};
}

Applying apply_quiet(ParsedOptions& parsed, const OptionUse&) {
    // Kept outside options.format, because a --format read after -q would overwrite a form stored
    // there.
    parsed.quiet = true;
    return Applied::done;
}

Applying apply_skip(ParsedOptions& parsed, const OptionUse& use) {
    // Appends where the other appliers overwrite, which is what lets the row be repeatable: each
    // --skip adds one more filter, in the order given.
    parsed.options.skip_filters.push_back(use.value);
    return Applied::done;
}

Applying apply_unstable(ParsedOptions& parsed, const OptionUse& use) {
    // Enabled means this flag was given; any other -Z is unknown.
    if (use.value != kUnstableFlag) {
        return Applied::refused;
    }
    parsed.options.unstable_options = true;
    return Applied::done;
}

Applying apply_shuffle_seed(ParsedOptions& parsed, const OptionUse& use) {
    const auto seed = parse_whole_number(use.value);
    if (!seed) {
        return base::Error(argument_for(use) +
                           " must be a whole number from 0 to 18446744073709551615 (error: " +
                           seed.error().message() + ")");
    }
    // Giving a seed also turns shuffling on, so --shuffle is not needed beside it. Both fields are
    // set only after the seed has parsed; 0 is a valid seed.
    parsed.options.shuffle = true;
    parsed.options.shuffle_seed = seed.value();
    return Applied::done;
}

Applying apply_leak_result(ParsedOptions& parsed, const OptionUse& use) {
    const auto fails = fails_the_run(use);
    // This tests whether the call failed, not the bool inside the result. A value of "pass"
    // succeeds and holds false, so value() has to be read separately.
    if (!fails) {
        return fails.error();
    }
    parsed.options.leaks_fail = fails.value();
    return Applied::done;
}

Applying apply_flaky_result(ParsedOptions& parsed, const OptionUse& use) {
    const auto fails = fails_the_run(use);
    if (!fails) {
        return fails.error();
    }
    // The same true-for-fail answer as for --leak-result, stored here as an enum instead of a
    // bool.
    parsed.options.flaky_result = fails.value() ? FlakyResult::fail : FlakyResult::pass;
    return Applied::done;
}

Applying apply_partition(ParsedOptions& parsed, const OptionUse& use) {
    auto partition = parse_partition(use.value);
    if (!partition) {
        // Passed on as parse_partition worded it, without argument_for in front, so that
        // function's messages must make sense on their own.
        return partition.error();
    }
    parsed.options.partition = partition.value();
    return Applied::done;
}

Applying apply_annotations(ParsedOptions& parsed, const OptionUse& use) {
    if (use.value != "github") {
        return base::Error(argument_for(use) + " must be github (was " + use.value + ")");
    }
    parsed.options.github_annotations = true;
    return Applied::done;
}

// Rows are in help order, and designated initializers must follow the order of the fields in
// OptionDef. A row takes a value when it has an argument hint or a help_of; the format row has
// only the latter. An alias row such as nocapture needs its own applier, the same as that of the
// row it spells. The ensure-time row has no applier, so unsupported_because must be looked at
// before apply is called.
constexpr OptionDef kOptions[] = {
    {.long_name = "include-ignored",
     .help = "Run ignored and not ignored tests",
     .apply = set_flag<&Options::include_ignored>},
    {.long_name = "ignored",
     .help = "Run only ignored tests",
     .apply = set_flag<&Options::ignored_only>},
    {.long_name = "test",
     .help = "Run tests and not benchmarks",
     .apply = set_flag<&Options::test>},
    {.long_name = "bench",
     .help = "Run benchmarks instead of tests",
     .apply = set_flag<&Options::bench>},
    {.long_name = "list",
     .help = "List all tests and benchmarks",
     .apply = set_flag<&Options::list>},
    {.long_name = "help",
     .short_name = 'h',
     .help = "Display this message",
     .apply = set_flag<&Options::help>},
    {.long_name = "logfile",
     .argument = "PATH",
     .help = "Write logs to the specified file (deprecated)",
     .apply = set_text<&Options::logfile>},
    {.long_name = "no-capture",
     .help = "don't capture stdout/stderr of each task, allow printing directly",
     .apply = set_flag<&Options::no_capture>},
    {.long_name = "nocapture", .alias_of = "no-capture", .apply = set_flag<&Options::no_capture>},
    {.long_name = "test-threads",
     .argument = "n_threads",
     .help = "Number of threads used for running tests in parallel",
     .apply = apply_test_threads},
    {.long_name = "skip",
     .argument = "FILTER",
     .help = "Skip tests whose names contain FILTER (this flag can be used multiple times)",
     .repeatable = true,
     .apply = apply_skip},
    {.long_name = "quiet",
     .short_name = 'q',
     .help = "Display one character per test instead of one line. Alias to --format=terse",
     .apply = apply_quiet},
    {.long_name = "exact",
     .help = "Exactly match filters rather than by substring",
     .apply = set_flag<&Options::exact>},
    {.long_name = "color",
     .argument = "auto|always|never",
     .help = "Colour the result words: auto = only when output is captured and stdout is a "
             "terminal (default), always, never",
     .apply = apply_color},
    {.long_name = "format", .help_of = format_help, .apply = apply_format},
    {.long_name = "show-output",
     .help = "Show captured stdout of successful tests",
     .apply = set_flag<&Options::show_output>},

    // The experimental options.
    {.short_name = 'Z',
     .argument = "unstable-options",
     .help = "Enable the experimental options (needs NATIVE_ROOK_UNSTABLE=1)",
     .experimental = true,
     .enables_experimental = true,
     .apply = apply_unstable},
    {.long_name = "fail-fast",
     .help = "Start no further test after the first failure; running tests finish",
     .experimental = true,
     .apply = set_flag<&Options::fail_fast>},
    {.long_name = "shuffle",
     .help = "Start the tests in a random order",
     .experimental = true,
     .apply = set_flag<&Options::shuffle>},
    {.long_name = "shuffle-seed",
     .argument = "SEED",
     .help = "Start the tests in the random order drawn from SEED (implies --shuffle)",
     .experimental = true,
     .apply = apply_shuffle_seed},
    {.long_name = "report-time",
     .help = "Show the time each test took",
     .experimental = true,
     .apply = set_flag<&Options::report_time>},
    {.long_name = "ensure-time",
     .help = "Refused: these tests have no time limit",
     .experimental = true,
     .unsupported_because =
         "it fails tests that run longer than a time limit, and these tests have none (the "
         "harness never limits a test, and some tests wait on fixed pauses by design); use "
         "--report-time to see each test's time"},
    {.long_name = "force-run-in-process",
     .help = "Run the tests inside this process (they always do)",
     .experimental = true,
     .apply = set_flag<&Options::force_run_in_process>},
    {.long_name = "exclude-should-panic",
     .help = "Leave out the tests that are expected to fail",
     .experimental = true,
     .apply = set_flag<&Options::exclude_should_fail>},
    {.long_name = "timeline",
     .argument = "PATH",
     .help = "Write a trace of the run (every test and tool run, as Chrome trace events) to PATH "
             "and a picture of it to PATH with the extension .svg",
     .experimental = true,
     .apply = set_text<&Options::timeline>},
    {.long_name = "keep-failed",
     .argument = "DIR",
     .help = "Keep each failed or interrupted test's transcript, home and replay script in "
             "DIR/<test name>",
     .experimental = true,
     .apply = set_folder<&Options::keep_failed>},
    {.long_name = "repeat",
     .argument = "N",
     .help = "Run the selected tests N times (1 to 10000), each run in a fresh sandbox; a tally "
             "of the tests that failed follows the summary. Without --test-threads, 16 runs per "
             "processor may be in flight at once",
     .experimental = true,
     .apply = set_count_up_to<&Options::repeat, kMaxRepeat>},
    {.long_name = "leak-result",
     .argument = "pass|fail",
     .help = "Whether a test whose tool runs leave processes running fails (fail) or passes with "
             "a warning (pass, the default)",
     .experimental = true,
     .apply = apply_leak_result},
    {.long_name = "retries",
     .argument = "N",
     .help = "Run a failed test again, up to N more times (1 to 100), each attempt in a fresh "
             "sandbox; a test that fails and then passes is reported as flaky",
     .experimental = true,
     .apply = set_count_up_to<&Options::retries, kMaxRetries>},
    {.long_name = "flaky-result",
     .argument = "pass|fail",
     .help = "What a flaky test makes of the run: pass (default) or fail (exit status 101)",
     .experimental = true,
     .apply = apply_flaky_result},
    {.long_name = "partition",
     .argument = "hash:K/N|slice:K/N",
     .help = "Run shard K of N of the selected tests (with --repeat, of their runs): hash places "
             "each by its name, slice deals them out in name order",
     .experimental = true,
     .apply = apply_partition},
    {.long_name = "output-junit",
     .argument = "PATH",
     .help = "Write the run's JUnit XML document to PATH besides the report on the console",
     .experimental = true,
     .apply = set_file<&Options::output_junit>},
    {.long_name = "output-json",
     .argument = "PATH",
     .help = "Write the run's JSON lines to PATH besides the report on the console",
     .experimental = true,
     .apply = set_file<&Options::output_json>},
    {.long_name = "annotations",
     .argument = "github",
     .help = "After the report, one GitHub Actions error line per failed test (at most 10); with "
             "GITHUB_STEP_SUMMARY set, append a table of the run to that file",
     .experimental = true,
     .apply = apply_annotations},
};

}  // namespace

// The alias is checked first, so nocapture yields "no-capture" and counts as the same option. A
// row without a long name yields its one-letter name, "Z" for the -Z row. That last view points
// into the row itself, so it must not outlive the OptionDef it was called on.
std::string_view OptionDef::identity() const {
    if (!alias_of.empty()) {
        return alias_of;
    }
    return long_name.empty() ? std::string_view(&short_name, 1) : long_name;
}

// The span views a constant array that lives as long as the program, so callers may keep
// references to rows and to the names in them.
std::span<const OptionDef> option_table() { return kOptions; }

}  // namespace harness
