// One run of the selected tests, from the listeners that hear it to its exit
// status: it starts the tests, takes a stop request (an interrupt, a report
// that can no longer be written) from any thread, and ends the run in one of
// three ways: finished, interrupted by a signal, or cut short by a broken
// report.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "harness/cli/options.hpp"
#include "harness/cli/run_settings.hpp"
#include "harness/console/console_sink.hpp"
#include "harness/core/run_listener.hpp"
#include "harness/extra_reports.hpp"
#include "harness/keep/failure_keeper.hpp"
#include "harness/lifecycle/engine_files.hpp"
#include "harness/lifecycle/interrupts.hpp"
#include "harness/report/github_annotations.hpp"
#include "harness/report/log_report.hpp"
#include "harness/report/report_file.hpp"
#include "harness/report/stray_warnings.hpp"
#include "harness/run/coordinator.hpp"
#include "harness/run/run_record.hpp"
#include "harness/run/run_stop.hpp"
#include "harness/run_host.hpp"
#include "harness/select/plan.hpp"
#include "harness/select/selection.hpp"
#include "harness/select/shard.hpp"
#include "harness/timeline/timeline_report.hpp"

namespace harness {

class RunSession {
public:
    // With a shard, `selection` is the shard's own (Shard::selection), and
    // `shard` outlives the session.
    RunSession(const Options& options, const Selection& selection, const Shard* shard,
               const RunSettings& settings, ConsoleSink& sink, ExtraReports extras,
               CoordinatorConfig config, RunHost host);
    RunSession(const RunSession&) = delete;
    RunSession& operator=(const RunSession&) = delete;
    ~RunSession();

    // Runs the tests and returns the exit status. In the program's own
    // process, a run cut short ends the program instead of returning.
    int run();

private:
    // Interrupts are taken from before the first test starts: every thread
    // of the run inherits the blocked signals.
    base::Result<base::Done> watch_interrupts();
    int end_cut_short(const StopReason& reason);
    int end_finished();

    const Options& options_;
    const Selection& selection_;
    ConsoleSink& sink_;
    const ExtraReports extras_;
    CoordinatorConfig config_;
    const RunHost host_;
    const std::optional<std::uint64_t> shuffle_seed_;
    const std::optional<ShardLabel> shard_label_;
    const std::vector<PlannedTest> plan_;
    const std::vector<TestRun> shard_runs_;
    // The record hears every event first, so that it is up to date when the
    // others hear it. It and the stop request are shared with the interrupt's
    // thread, which may outlive the session by a moment.
    const std::shared_ptr<RunRecord> record_;
    const std::unique_ptr<RunListener> report_;
    StrayWarnings stray_warnings_;
    Listeners listeners_;
    const std::shared_ptr<RunStop> stop_;
    std::unique_ptr<InterruptWatch> interrupts_;
};

}  // namespace harness
