// Where a run writes besides the console: the --logfile record, the
// --keep-failed folder, the --timeline files, the report files and the step
// summary. Checked together before any of them is made, so that a run
// refused for one of them changes none.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "harness/cli/options.hpp"
#include "harness/console/console.hpp"
#include "harness/core/test_desc.hpp"
#include "harness/report/report_file.hpp"

namespace harness {

// The variable in which a test engine names the file for the run's JUnit
// document. Engines cannot pass options, so it is honoured in every run.
inline constexpr std::string_view kXmlOutputVariable = "XML_OUTPUT_FILE";
// The file GitHub Actions renders as the step's summary (--annotations github).
inline constexpr std::string_view kStepSummaryVariable = "GITHUB_STEP_SUMMARY";

// The files a run writes besides the console, as the options and the
// environment name them. An empty variable names nothing, as if unset.
struct Destinations {
    // --output-junit, --output-json, then XML_OUTPUT_FILE.
    std::vector<ReportDestination> reports;
    // With --annotations github: the file GITHUB_STEP_SUMMARY names.
    std::optional<std::string> step_summary;
};

Destinations destinations_of(const Options& options, const Console& console);

// The first destination that the run could not write, in the order log file,
// keep folder, timeline, report files, step summary, with the error its
// opening would give; nothing is made, opened for writing or removed.
base::Result<base::Done> check_destinations(const Options& options,
                                            const Destinations& destinations,
                                            std::span<const TestDesc* const> selected);

}  // namespace harness
