// The forms of report --format offers, one entry each: the word that names
// the form, what the help says of it, whether it is experimental, and the
// report it makes. The option parser and the help read the entries from
// here; the entries themselves are in harness/report/report_form.cpp, the
// one room that knows the reports (this one is below it). Adding a form is an
// entry there.
#pragma once

#include <memory>
#include <span>
#include <string_view>

namespace harness {

class ConsoleSink;
class RunListener;
struct Options;
struct RunSettings;

// What a form's report is made from.
struct ReportMaking {
    const Options& options;
    const RunSettings& settings;
    ConsoleSink& sink;
};

struct ReportForm {
    std::string_view word = {};  // --format's value
    // The help's words for it, e.g. "one line per test (default)".
    std::string_view description = {};
    bool experimental = false;  // refused unless the experimental options are enabled
    // A document for a program to read, which test output that is not
    // captured must not run into.
    bool document = false;
    // The option that writes the same document to a file, e.g. "--output-json".
    std::string_view file_option = {};
    std::unique_ptr<RunListener> (*make)(const ReportMaking& making) = nullptr;
};

// The form of a run without --format, and the one -q asks for.
inline constexpr std::string_view kDefaultForm = "pretty";
inline constexpr std::string_view kTerseForm = "terse";

// Every form, in the order the help and the messages name them.
std::span<const ReportForm> report_forms();

// The form `word` names, or nullptr.
const ReportForm* find_report_form(std::string_view word);

}  // namespace harness
