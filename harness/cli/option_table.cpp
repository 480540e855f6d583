#include "harness/cli/option_table.hpp"

#include <array>

namespace harness {
namespace {

constexpr std::array<OptionDef, 34> kOptions{{
    {OptionId::include_ignored, "include-ignored", '\0', "", "Run ignored and not ignored tests"},
    {OptionId::ignored, "ignored", '\0', "", "Run only ignored tests"},
    {OptionId::test, "test", '\0', "", "Run tests and not benchmarks"},
    {OptionId::bench, "bench", '\0', "", "Run benchmarks instead of tests"},
    {OptionId::list, "list", '\0', "", "List all tests and benchmarks"},
    {OptionId::help, "help", 'h', "", "Display this message"},
    {OptionId::logfile, "logfile", '\0', "PATH", "Write logs to the specified file (deprecated)"},
    {OptionId::no_capture, "no-capture", '\0', "",
     "don't capture stdout/stderr of each task, allow printing directly"},
    {OptionId::no_capture, "nocapture", '\0', "", "", false},
    {OptionId::test_threads, "test-threads", '\0', "n_threads",
     "Number of threads used for running tests in parallel"},
    {OptionId::skip, "skip", '\0', "FILTER",
     "Skip tests whose names contain FILTER (this flag can be used multiple times)", true, false,
     true},
    {OptionId::quiet, "quiet", 'q', "",
     "Display one character per test instead of one line. Alias to --format=terse"},
    {OptionId::exact, "exact", '\0', "", "Exactly match filters rather than by substring"},
    {OptionId::color, "color", '\0', "auto|always|never",
     "Colour the result words: auto = only when output is captured and stdout is a terminal "
     "(default), always, never"},
    {OptionId::format, "format", '\0', "pretty|terse|json|junit",
     "Form of the report: pretty = one line per test (default), terse = one character per test; "
     "json and junit are experimental and refused"},
    {OptionId::show_output, "show-output", '\0', "", "Show captured stdout of successful tests"},
    // Refused in an ordinary run; listed by the help only where they are enabled.
    {OptionId::unstable_features, "", 'Z', "unstable-options",
     "Enable the experimental options (needs NATIVE_ROOK_UNSTABLE=1)", false, true},
    {OptionId::fail_fast, "fail-fast", '\0', "",
     "Start no further test after the first failure; running tests finish", false, true},
    {OptionId::shuffle, "shuffle", '\0', "", "Start the tests in a random order", false, true},
    {OptionId::shuffle_seed, "shuffle-seed", '\0', "SEED",
     "Start the tests in the random order drawn from SEED (implies --shuffle)", false, true},
    {OptionId::report_time, "report-time", '\0', "", "Show the time each test took", false, true},
    {OptionId::ensure_time, "ensure-time", '\0', "", "Refused: these tests have no time limit",
     false, true},
    {OptionId::force_run_in_process, "force-run-in-process", '\0', "",
     "Run the tests inside this process (they always do)", false, true},
    {OptionId::exclude_should_fail, "exclude-should-panic", '\0', "",
     "Leave out the tests that are expected to fail", false, true},
    {OptionId::timeline, "timeline", '\0', "PATH",
     "Write a trace of the run (every test and tool run, as Chrome trace events) to PATH and a "
     "picture of it to PATH with the extension .svg",
     false, true},
    {OptionId::keep_failed, "keep-failed", '\0', "DIR",
     "Keep each failed or interrupted test's transcript, home and replay script in "
     "DIR/<test name>",
     false, true},
    {OptionId::repeat, "repeat", '\0', "N",
     "Run the selected tests N times (1 to 10000), each run in a fresh sandbox; a tally of the "
     "tests that failed follows the summary. Without --test-threads, 16 runs per processor may "
     "be in flight at once",
     false, true},
    {OptionId::leak_result, "leak-result", '\0', "pass|fail",
     "Whether a test whose tool runs leave processes running fails (fail) or passes with a "
     "warning (pass, the default)",
     false, true},
    {OptionId::retries, "retries", '\0', "N",
     "Run a failed test again, up to N more times (1 to 100), each attempt in a fresh sandbox; "
     "a test that fails and then passes is reported as flaky",
     false, true},
    {OptionId::flaky_result, "flaky-result", '\0', "pass|fail",
     "What a flaky test makes of the run: pass (default) or fail (exit status 101)", false, true},
    {OptionId::partition, "partition", '\0', "hash:K/N|slice:K/N",
     "Run shard K of N of the selected tests (with --repeat, of their runs): hash places each by "
     "its name, slice deals them out in name order",
     false, true},
    {OptionId::output_junit, "output-junit", '\0', "PATH",
     "Write the run's JUnit XML document to PATH besides the report on the console", false, true},
    {OptionId::output_json, "output-json", '\0', "PATH",
     "Write the run's JSON lines to PATH besides the report on the console", false, true},
    {OptionId::annotations, "annotations", '\0', "github",
     "After the report, one GitHub Actions error line per failed test (at most 10); with "
     "GITHUB_STEP_SUMMARY set, append a table of the run to that file",
     false, true},
}};

}  // namespace

std::span<const OptionDef> option_table() { return kOptions; }

}  // namespace harness
