/*
 * Turns the start and finish events of a run into lists under one mutex, from which summaries are
 * built. A started run enters both the running list and the started set; finishing removes it only
 * from the list, so the runs not started are the plan minus the set. With 5 planned, 3 started and
 * 2 finished, a summary has 2 finished and 2 not run, and an interruption adds the 1 still
 * running.
 */
#include "harness/run/run_record.hpp"

#include <algorithm>

namespace harness {

void RunRecord::run_started(const RunStart& start) {
    const std::lock_guard lock(mutex_);
    planned_ = start.planned();
    filtered_out_ = start.filtered_out;
    flaky_fails_ = start.flaky_fails;
    started_at_ = start.at;
}

void RunRecord::test_started(const TestStart& start) {
    const std::lock_guard lock(mutex_);
    running_.push_back(start);
    started_.insert(start.run());
}

void RunRecord::test_finished(const FinishedTest& finished) {
    const std::lock_guard lock(mutex_);
    // With repetitions the same test may run more than once at a time: only
    // this run has finished.
    const auto it = std::find_if(running_.begin(), running_.end(), [&](const TestStart& start) {
        return start.run() == finished.run();
    });
    // A finish without a recorded start is still kept among the results.
    if (it != running_.end()) {
        running_.erase(it);
    }
    finished_.push_back(finished);
}

// The caller holds the mutex, which is not recursive, and adds the finished tests itself.
RunSummary RunRecord::summary_locked(RunClock::time_point now) const {
    RunSummary summary;
    summary.filtered_out = filtered_out_;
    summary.flaky_fails = flaky_fails_;
    summary.elapsed = now - started_at_;
    for (const TestRun& run : planned_) {
        if (!started_.contains(run)) {
            summary.not_run.push_back(run);
        }
    }
    return summary;
}

RunSummary RunRecord::summary(RunClock::time_point now) const {
    const std::lock_guard lock(mutex_);
    RunSummary summary = summary_locked(now);
    summary.finished = finished_;
    return summary;
}

RunSummary RunRecord::take_summary(RunClock::time_point now) {
    const std::lock_guard lock(mutex_);
    RunSummary summary = summary_locked(now);
    summary.finished = std::move(finished_);
    // A moved-from vector has unspecified contents; clearing makes it empty for later calls.
    finished_.clear();
    return summary;
}

RunInterruption RunRecord::interruption(RunClock::time_point now) const {
    const std::lock_guard lock(mutex_);
    RunInterruption interruption{running_, summary_locked(now), now};
    interruption.so_far.finished = finished_;
    return interruption;
}

}  // namespace harness
