#include "harness/report/report_form.hpp"

#include "harness/report/console_report.hpp"
#include "harness/report/json_report.hpp"
#include "harness/report/junit_report.hpp"

namespace harness {

std::unique_ptr<RunListener> make_report(const Options& options, const RunSettings& settings,
                                         ConsoleSink& sink) {
    switch (options.format) {
        case ReportFormat::json: return std::make_unique<JsonReport>(sink);
        case ReportFormat::junit: return std::make_unique<JunitReport>(sink, local_hostname());
        case ReportFormat::pretty:
        case ReportFormat::terse: break;
    }
    const ReportStyle style{settings.color, options.show_output, settings.concurrency == 1,
                            options.report_time};
    return make_console_report(options.format, sink, style);
}

bool machine_read(ReportFormat format) {
    return format == ReportFormat::json || format == ReportFormat::junit;
}

}  // namespace harness
