// The settings a command line asks for. The option parser fills one Options
// value; the run, the selection and the reporters only read it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace harness {

enum class ReportFormat { pretty, terse };

enum class ColorChoice { automatic, always, never };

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
    ReportFormat format = ReportFormat::pretty;
    ColorChoice color = ColorChoice::automatic;

    bool operator==(const Options&) const = default;
};

}  // namespace harness
