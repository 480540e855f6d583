// The reports that options add beside the main one: the --logfile record, the
// --timeline files, the --keep-failed folder, the report files and the GitHub
// annotations. Opened together once the run may no longer be refused for its
// destinations; each stays absent when its option is not given.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "base/result.hpp"
#include "harness/cli/options.hpp"
#include "harness/console/console_sink.hpp"
#include "harness/core/test_desc.hpp"
#include "harness/destinations.hpp"
#include "harness/keep/failure_keeper.hpp"
#include "harness/lifecycle/engine_files.hpp"
#include "harness/report/github_annotations.hpp"
#include "harness/report/log_report.hpp"
#include "harness/report/report_file.hpp"
#include "harness/run/run_watch.hpp"
#include "harness/timeline/timeline_report.hpp"

namespace harness {

// What the session hears the extra reports through; each may be absent.
struct ExtraReports {
    LogReport* log = nullptr;
    TimelineReport* timeline = nullptr;
    // --keep-failed; shared with the interrupt's thread, which keeps the
    // tests still running before their homes go.
    std::shared_ptr<FailureKeeper> keeper = nullptr;
    // The engine's premature-exit file, removed before a run cut short by a
    // broken report ends the program.
    PrematureExitFile* premature_exit = nullptr;
    // --output-junit, --output-json, XML_OUTPUT_FILE: written when the run
    // ends or is interrupted.
    std::vector<ReportFile*> files = {};
    GithubAnnotations* annotations = nullptr;  // --annotations github
};

// Owns the opened extra reports, and the watch through which the keeper and
// the timeline hear the tool runs and pauses, for as long as the run lasts.
class OpenedReports {
public:
    // Opens what the options ask for, in this order: the timeline, the keep
    // folder, the watch, the log file, then the report files and the
    // annotations (which make nothing until the run ends). The first that
    // cannot be opened is the error.
    static base::Result<std::unique_ptr<OpenedReports>> open(
        const Options& options, const Destinations& destinations,
        std::span<const TestDesc* const> selected, ConsoleSink& sink);

    OpenedReports(const OpenedReports&) = delete;
    OpenedReports& operator=(const OpenedReports&) = delete;
    ~OpenedReports() = default;

    ExtraReports extras(PrematureExitFile* premature_exit);

private:
    OpenedReports() = default;

    std::unique_ptr<TimelineReport> timeline_;
    std::shared_ptr<FailureKeeper> keeper_;
    // Installed for as long as it lives; declared after what it watches, so
    // it is taken away first.
    std::optional<RunWatch> watch_;
    std::optional<LogReport> log_;
    std::vector<std::unique_ptr<ReportFile>> files_;
    std::optional<GithubAnnotations> annotations_;
};

}  // namespace harness
