// A listener that keeps the state of a run as the events arrive: which tests
// finished, which are running, which never started. The run's end (the
// summary) and an interruption at any moment are both built from it.
#pragma once

#include <cstddef>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

#include "harness/core/run_listener.hpp"
#include "harness/core/test_run.hpp"

namespace harness {

class RunRecord final : public RunListener {
public:
    void run_started(const RunStart& start) override;
    void test_started(const TestStart& start) override;
    void test_finished(const FinishedTest& finished) override;

    // The whole run as it stands at `now`: the finished tests in the order
    // they finished, the planned runs that have not started, by repetition
    // and in registry order, and the time since the start.
    RunSummary summary(RunClock::time_point now) const;
    // The same, with the tests that are still running.
    RunInterruption interruption(RunClock::time_point now) const;
    // The summary at the end of the run; the record gives its finished tests away.
    RunSummary take_summary(RunClock::time_point now);

private:
    // Everything but the finished tests.
    RunSummary summary_locked(RunClock::time_point now) const;

    // The events come from the coordinating thread, while an interruption may
    // be asked for from another.
    mutable std::mutex mutex_;
    std::vector<TestRun> planned_;  // by repetition, then in registry order
    std::size_t filtered_out_ = 0;
    bool flaky_fails_ = false;
    RunClock::time_point started_at_;
    std::vector<TestStart> running_;  // in the order they started
    std::set<TestRun, TestRunLess> started_;
    std::vector<FinishedTest> finished_;
};

}  // namespace harness
