// The settings a command line asks for. The option parser fills one Options
// value; the run, the selection and the reporters only read it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "harness/cli/partition.hpp"
#include "harness/cli/report_forms.hpp"

namespace harness {

enum class ColorChoice { automatic, always, never };

// The most repetitions --repeat takes.
inline constexpr std::size_t kMaxRepeat = 10000;

// The most retries --retries takes.
inline constexpr std::size_t kMaxRetries = 100;

// What a test that failed and then passed on a retry does to the run's result.
enum class FlakyResult { pass, fail };

struct Options {
    std::vector<std::string> filters;       // positional name filters
    std::vector<std::string> skip_filters;  // --skip, in the order given
    bool exact = false;
    bool ignored_only = false;     // --ignored
    bool include_ignored = false;  // --include-ignored
    bool test = false;             // --test
    bool bench = false;            // --bench
    bool list = false;
    bool help = false;
    bool no_capture = false;  // --no-capture / --nocapture
    bool show_output = false;
    std::optional<std::string> logfile;
    std::optional<std::size_t> test_threads;
    std::string_view format = kDefaultForm;  // --format: the word of a report form
    ColorChoice color = ColorChoice::automatic;

    // Experimental options, set only when the run enables them (see
    // option_parser.hpp).
    bool unstable_options = false;  // -Z unstable-options
    bool fail_fast = false;
    bool shuffle = false;  // also set by --shuffle-seed
    std::optional<std::uint64_t> shuffle_seed;
    bool report_time = false;
    bool exclude_should_fail = false;     // --exclude-should-panic
    bool force_run_in_process = false;    // what every run does anyway
    std::optional<std::string> timeline;  // --timeline: where the trace goes
    // --keep-failed: the folder that keeps what each failed test leaves
    std::optional<std::string> keep_failed;
    std::optional<std::size_t> repeat;  // --repeat: runs of the selection, 1 to kMaxRepeat
    bool leaks_fail = false;            // --leak-result fail
    // --retries: further attempts of a failed test, 1 to kMaxRetries
    std::optional<std::size_t> retries;
    FlakyResult flaky_result = FlakyResult::pass;  // --flaky-result
    std::optional<Partition> partition;            // --partition: the shard this run takes
    // --output-junit, --output-json: documents written to files besides the
    // console's report
    std::optional<std::string> output_junit;
    std::optional<std::string> output_json;
    bool github_annotations = false;  // --annotations github

    bool operator==(const Options&) const = default;
};

}  // namespace harness
