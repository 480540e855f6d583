/*
 * Keeps one table of report forms and answers from it which report a word makes and whether that
 * report is a document. make_report and machine_read both look the word up through
 * find_report_form, so a new table entry reaches them without further change. The console forms
 * draw on the options, settings and sink they are handed, the document forms on the sink alone.
 */
#include "harness/report/report_form.hpp"

#include <algorithm>
#include <iterator>

#include "harness/report/console_report.hpp"
#include "harness/report/json_report.hpp"
#include "harness/report/junit_report.hpp"

namespace harness {
namespace {

// The values match the fields of ReportStyle by position, so their order must follow the struct.
// The third is true for a concurrency of 1 and false for 2.
ReportStyle console_style(const ReportMaking& making) {
    return {making.settings.color, making.options.show_output, making.settings.concurrency == 1,
            making.options.report_time};
}

// The forms, in the order the help and the messages name them: the stable
// ones first.
constexpr ReportForm kForms[] = {
    {.word = "pretty",
     .description = "one line per test (default)",
     .make = [](const ReportMaking& making) -> std::unique_ptr<RunListener> {
         return make_console_report(ConsoleForm::pretty, making.sink, console_style(making));
     }},
    {.word = "terse",
     .description = "one character per test",
     .make = [](const ReportMaking& making) -> std::unique_ptr<RunListener> {
         return make_console_report(ConsoleForm::terse, making.sink, console_style(making));
     }},
    {.word = "json",
     .description = "one JSON object per line",
     .experimental = true,
     .document = true,
     .file_option = "--output-json",
     .make = [](const ReportMaking& making) -> std::unique_ptr<RunListener> {
         return std::make_unique<JsonReport>(making.sink);
     }},
    {.word = "junit",
     .description = "one JUnit XML document",
     .experimental = true,
     .document = true,
     .file_option = "--output-junit",
     .make = [](const ReportMaking& making) -> std::unique_ptr<RunListener> {
         return std::make_unique<JunitReport>(making.sink, local_hostname());
     }},
};

}  // namespace

std::span<const ReportForm> report_forms() { return kForms; }

// The match is exact, so "JSON" finds nothing and gives nullptr. A found pointer leads into the
// static table: it stays valid for the whole program and the caller must not free it.
const ReportForm* find_report_form(std::string_view word) {
    const auto* const found =
        std::find_if(std::begin(kForms), std::end(kForms),
                     [&](const ReportForm& form) { return form.word == word; });
    return found == std::end(kForms) ? nullptr : &*found;
}

std::unique_ptr<RunListener> make_report(const Options& options, const RunSettings& settings,
                                         ConsoleSink& sink) {
    const ReportForm* form = find_report_form(options.format);
    if (form == nullptr) {
        // The parser takes only the words of the table.
        form = find_report_form(kDefaultForm);
    }
    // kDefaultForm has to be a word of kForms, since form is dereferenced here without another
    // check.
    return form->make({options, settings, sink});
}

// An unknown word gives false, which agrees with the fallback in make_report as long as the
// default form is no document.
bool machine_read(std::string_view format) {
    const ReportForm* form = find_report_form(format);
    return form != nullptr && form->document;
}

}  // namespace harness
