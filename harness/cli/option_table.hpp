// The options the harness knows, in the order the help lists them. The parser
// and the help text both read this one table.
#pragma once

#include <span>
#include <string_view>

namespace harness {

enum class OptionId {
    include_ignored,
    ignored,
    test,
    bench,
    list,
    help,
    logfile,
    no_capture,
    test_threads,
    skip,
    quiet,
    exact,
    color,
    format,
    show_output,
    // Experimental options: recognised so that they can be refused by name.
    unstable_features,
    fail_fast,
    shuffle,
    shuffle_seed,
    report_time,
    ensure_time,
    force_run_in_process,
    exclude_should_fail,
    timeline,
    keep_failed,
    repeat,
    leak_result,
    retries,
    flaky_result,
    partition,
    output_junit,
    output_json,
    annotations,
};

struct OptionDef {
    OptionId id;
    std::string_view long_name;  // without dashes; empty when there is none
    char short_name = '\0';      // '\0' when there is none
    std::string_view argument;   // hint for the help, e.g. "PATH"; empty: no argument
    std::string_view help;
    bool listed = true;         // false for hidden aliases and refused options
    bool experimental = false;  // refused in an ordinary run
    bool repeatable = false;    // may be given more than once
};

// Several rows may share an id (a hidden alias); they count as one option.
std::span<const OptionDef> option_table();

}  // namespace harness
