// The events of a test run, from its start to its end or its interruption,
// and the one interface through which every report form hears them: the
// pretty and terse console reports, the JUnit and JSON documents and the
// --logfile record are all listeners of the same events.
//
// Events come one at a time, from one thread at a time, in the order they
// happen. The payloads carry time points and the worker slot ("lane") of each
// test, so that a listener can place every test on a timeline.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/fan_out.hpp"
#include "harness/core/outcome.hpp"
#include "harness/core/test_desc.hpp"
#include "harness/core/test_run.hpp"

namespace harness {

// The shard a run takes, when the work is split: shard `index` (from 1) of
// `count`.
struct ShardLabel {
    std::size_t index = 1;
    std::size_t count = 1;
};

struct RunStart {
    // The selected tests in registry order; the report's test count.
    std::span<const TestDesc* const> selected;
    std::size_t filtered_out = 0;
    // The worker slots in use: the thread count, cut to the runs of the plan.
    std::size_t concurrency = 1;
    // Present when the tests start in a shuffled order drawn from this seed.
    std::optional<std::uint64_t> shuffle_seed;
    RunClock::time_point at;
    std::chrono::system_clock::time_point wall_clock;  // the same moment, by the calendar
    // With --repeat: how many times the selection runs.
    std::optional<std::size_t> repetitions = {};
    // With --retries: how many more attempts a failed test gets.
    std::optional<std::size_t> retries = {};
    // --flaky-result fail: a flaky test fails the run.
    bool flaky_fails = false;
    // When the run takes one shard of the work; `selected` then holds the
    // tests with a run in the shard.
    std::optional<ShardLabel> shard = {};
    // With a shard and --repeat: the shard's runs, by repetition and then in
    // registry order, since a test may have only some of its repetitions in
    // it. Unused otherwise.
    std::span<const TestRun> shard_runs = {};

    // The runs the run plans, by repetition and then in registry order: the
    // selected tests once per repetition, or the shard's runs.
    std::vector<TestRun> planned() const {
        if (shard && repetitions) {
            return {shard_runs.begin(), shard_runs.end()};
        }
        std::vector<TestRun> runs;
        for (std::size_t repetition = 1; repetition <= repetitions.value_or(1); ++repetition) {
            for (const TestDesc* test : selected) {
                runs.push_back({test, repetitions ? std::optional(repetition) : std::nullopt});
            }
        }
        return runs;
    }
    std::size_t planned_runs() const {
        return shard && repetitions ? shard_runs.size() : selected.size() * repetitions.value_or(1);
    }
};

struct TestStart {
    const TestDesc* test = nullptr;
    // The worker slot the test runs in; empty when it is reported without
    // running (an ignored test).
    std::optional<std::size_t> lane;
    RunClock::time_point at;
    // From 1 with --repeat; empty without.
    std::optional<std::size_t> repetition = {};
    // With --retries, on the test's own thread (test_context.hpp): which
    // attempt this is, from 1. The run's listeners hear a test's start once,
    // without it.
    std::optional<std::size_t> attempt = {};

    TestRun run() const { return {test, repetition}; }
    // The test's name, with its repetition when it has one.
    std::string name() const { return run_name(test->name, repetition); }
};

// A run that ends before its tests have: by a signal, or because its report
// can no longer be written.
struct RunInterruption {
    // The tests that had started and not finished, in the order they started.
    std::vector<TestStart> running;
    // The finished tests, the tests never started, and the time so far.
    RunSummary so_far;
    RunClock::time_point at;
};

// Each planned run as it stands when a run ends or is interrupted, in the
// order of `planned`: `visit(run, finished, running)` with the run's result,
// or else with the start of a run still going, or with neither for a run that
// never started.
template <typename Visit>
void for_each_planned_run(std::span<const TestRun> planned, const RunSummary& summary,
                          std::span<const TestStart> running, Visit&& visit) {
    std::map<TestRun, const FinishedTest*, TestRunLess> finished;
    for (const FinishedTest& test : summary.finished) {
        finished.emplace(test.run(), &test);
    }
    std::map<TestRun, const TestStart*, TestRunLess> still_running;
    for (const TestStart& start : running) {
        still_running.emplace(start.run(), &start);
    }
    for (const TestRun& run : planned) {
        const auto done = finished.find(run);
        const auto on = still_running.find(run);
        visit(run, done == finished.end() ? nullptr : done->second,
              on == still_running.end() ? nullptr : on->second);
    }
}

class RunListener {
public:
    virtual ~RunListener() = default;

    virtual void run_started(const RunStart&) {}
    virtual void test_started(const TestStart&) {}
    virtual void test_finished(const FinishedTest&) {}
    // With more than one test at a time, once per test still running this
    // long after its start.
    virtual void test_running_long(const TestStart&, std::chrono::seconds) {}
    virtual void run_finished(const RunSummary&) {}
    // In place of run_finished: the run ends now, with tests still running.
    virtual void run_interrupted(const RunInterruption&) {}
};

// Passes every event to each listener in turn, in the order they were added.
class Listeners final : public RunListener {
public:
    void add(RunListener& listener) { listeners_.add(listener); }

    void run_started(const RunStart& start) override {
        listeners_.call(&RunListener::run_started, start);
    }
    void test_started(const TestStart& start) override {
        listeners_.call(&RunListener::test_started, start);
    }
    void test_finished(const FinishedTest& finished) override {
        listeners_.call(&RunListener::test_finished, finished);
    }
    void test_running_long(const TestStart& test, std::chrono::seconds running_for) override {
        listeners_.call(&RunListener::test_running_long, test, running_for);
    }
    void run_finished(const RunSummary& summary) override {
        listeners_.call(&RunListener::run_finished, summary);
    }
    void run_interrupted(const RunInterruption& interruption) override {
        listeners_.call(&RunListener::run_interrupted, interruption);
    }

private:
    base::FanOut<RunListener> listeners_;
};

}  // namespace harness
