/*
 * Builds the optional reports inside one heap object and hands the session a view of them. open()
 * fills that object step by step and returns at the first error, which destroys whatever was
 * opened before it. extras() then lends out pointers into the object, so it must outlive the view.
 */
#include "harness/extra_reports.hpp"

#include <utility>

namespace harness {

base::Result<std::unique_ptr<OpenedReports>> OpenedReports::open(
    const Options& options, const Destinations& destinations,
    std::span<const TestDesc* const> selected, ConsoleSink& sink) {
    // The constructor is private, so std::make_unique cannot reach it.
    std::unique_ptr<OpenedReports> reports(new OpenedReports());
    if (options.timeline) {
        // Writes nothing until the run ends.
        auto opened = TimelineReport::open(*options.timeline);
        if (!opened) {
            return opened.error();
        }
        reports->timeline_ = std::move(opened).value();
    }
    if (options.keep_failed) {
        auto opened = FailureKeeper::open(*options.keep_failed, selected);
        if (!opened) {
            return opened.error();
        }
        reports->keeper_ = std::move(opened).value();
    }
    // The keeper and the timeline, each when on, hear the tool runs and the
    // pauses through one watch.
    if (reports->keeper_ || reports->timeline_) {
        std::vector<process::ToolRunObserver*> runs;
        std::vector<PauseObserver*> pauses;
        if (reports->keeper_) {
            runs.push_back(reports->keeper_.get());
            pauses.push_back(reports->keeper_.get());
        }
        if (reports->timeline_) {
            runs.push_back(&reports->timeline_->recorder());
            pauses.push_back(&reports->timeline_->recorder());
        }
        // The watch gets plain pointers to the keeper and the recorder, both owned through
        // `reports`, so it must not outlive them.
        reports->watch_.emplace(std::move(runs), std::move(pauses));
        if (const auto installed = reports->watch_->install(); !installed) {
            // Without a keeper the timeline is what this run cannot record.
            if (reports->keeper_) {
                return installed.error();
            }
            return base::Error("cannot record a timeline to '" + *options.timeline +
                               "': another timeline is being recorded in this program");
        }
    }
    if (options.logfile) {
        auto opened = LogReport::open(*options.logfile);
        if (!opened) {
            return opened.error();
        }
        reports->log_.emplace(std::move(opened).value());
    }
    for (const ReportDestination& destination : destinations.reports) {
        // Each file is held by pointer, so its address stays the same while the vector grows and
        // extras() can lend it out.
        reports->files_.push_back(std::make_unique<ReportFile>(destination));
    }
    if (options.github_annotations) {
        reports->annotations_.emplace(sink, destinations.step_summary);
    }
    return reports;
}

ExtraReports OpenedReports::extras(PrematureExitFile* premature_exit) {
    // The keeper is passed as a shared owner and lives on while the view does; the log, the
    // timeline and the files are plain pointers that die with this object.
    ExtraReports extras{log_ ? &*log_ : nullptr, timeline_.get(), keeper_, premature_exit};
    for (const auto& file : files_) {
        extras.files.push_back(file.get());
    }
    extras.annotations = annotations_ ? &*annotations_ : nullptr;
    return extras;
}

}  // namespace harness
