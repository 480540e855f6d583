#include "harness/run/run_record.hpp"

#include <algorithm>

namespace harness {

void RunRecord::run_started(const RunStart& start) {
    const std::lock_guard lock(mutex_);
    selected_.assign(start.selected.begin(), start.selected.end());
    filtered_out_ = start.filtered_out;
    started_at_ = start.at;
}

void RunRecord::test_started(const TestStart& start) {
    const std::lock_guard lock(mutex_);
    running_.push_back(start);
}

void RunRecord::test_finished(const FinishedTest& finished) {
    const std::lock_guard lock(mutex_);
    std::erase_if(running_, [&](const TestStart& start) { return start.test == finished.test; });
    finished_.push_back(finished);
}

RunSummary RunRecord::summary_locked(RunClock::time_point now) const {
    RunSummary summary;
    summary.filtered_out = filtered_out_;
    summary.elapsed = now - started_at_;
    const auto started = [&](const TestDesc* test) {
        const auto same = [test](const auto& entry) { return entry.test == test; };
        return std::any_of(finished_.begin(), finished_.end(), same) ||
               std::any_of(running_.begin(), running_.end(), same);
    };
    for (const TestDesc* test : selected_) {
        if (!started(test)) {
            summary.not_run.push_back(test);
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
