/*
 * Gathers the report files and the step summary from options and environment, then asks each kind
 * of output whether its destination is usable. The run calls destinations_of first and hands the
 * result to check_destinations, which stops at the first refusal and passes that error on
 * unchanged. The log file, keep folder and timeline are read straight from the options.
 */
#include "harness/destinations.hpp"

#include <filesystem>

#include "harness/keep/kept_folders.hpp"
#include "harness/report/github_annotations.hpp"
#include "harness/report/log_report.hpp"
#include "harness/timeline/timeline_report.hpp"

namespace harness {
namespace {

std::optional<std::string> named_in(const Console& console, std::string_view variable) {
    std::optional<std::string> value = console.environment(std::string(variable));
    // A variable set to nothing would otherwise become a destination with an empty path.
    if (value && value->empty()) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

Destinations destinations_of(const Options& options, const Console& console) {
    Destinations destinations;
    // The order of these pushes is the order in which the files are later checked and written to
    // the report list. The third field keeps the option or variable that named the file.
    if (options.output_junit) {
        destinations.reports.push_back(
            {DocumentForm::junit, *options.output_junit, "--output-junit"});
    }
    if (options.output_json) {
        destinations.reports.push_back({DocumentForm::json, *options.output_json, "--output-json"});
    }
    if (auto xml_output = named_in(console, kXmlOutputVariable)) {
        destinations.reports.push_back(
            {DocumentForm::junit, std::move(*xml_output), std::string(kXmlOutputVariable)});
    }
    if (options.github_annotations) {
        // Without the option the variable is not even read, so step_summary stays empty and its
        // check is skipped.
        destinations.step_summary = named_in(console, kStepSummaryVariable);
    }
    return destinations;
}

base::Result<base::Done> check_destinations(const Options& options,
                                            const Destinations& destinations,
                                            std::span<const TestDesc* const> selected) {
    if (options.logfile) {
        if (auto usable = LogReport::check(*options.logfile); !usable) {
            return usable;
        }
    }
    if (options.keep_failed) {
        // The keep folder is checked against the selected tests, so the selection must be final by
        // now.
        if (auto usable = check_keep_dir(*options.keep_failed, selected); !usable) {
            return usable;
        }
    }
    if (options.timeline) {
        if (auto usable = TimelineReport::check(*options.timeline); !usable) {
            return usable;
        }
    }
    for (const ReportDestination& report : destinations.reports) {
        if (auto usable = ReportFile::check(report); !usable) {
            return usable;
        }
    }
    if (destinations.step_summary) {
        if (auto usable = GithubAnnotations::check_step_summary(*destinations.step_summary);
            !usable) {
            return usable;
        }
    }
    return base::Done{};
}

}  // namespace harness
