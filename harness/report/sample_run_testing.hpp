// A sample run for the tests of the report forms: five tests on two lanes,
// fed to a form behind the record of the run that the harness keeps, as the
// harness feeds its listeners; and the fixture that collects what the form
// writes.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <sstream>
#include <string>

#include "harness/console/console_sink.hpp"
#include "harness/core/run_listener.hpp"
#include "harness/run/run_record.hpp"

namespace harness::report_testing {

using namespace std::chrono_literals;
using namespace std::string_literals;

// The reports never run a test; they only name it.
inline void not_run() {}

inline const TestDesc kMachineReportTests[] = {{"a_passes", not_run},
                                               {"b_fails", not_run},
                                               {"c_ignored", not_run, {}, true, "needs a network"},
                                               {"d_runs_long", not_run},
                                               {"e_waits", not_run}};
inline const TestDesc* const kSelected[] = {&kMachineReportTests[0], &kMachineReportTests[1],
                                            &kMachineReportTests[2], &kMachineReportTests[3],
                                            &kMachineReportTests[4]};

inline const RunClock::time_point kStart = RunClock::time_point{} + 1000s;
// 2026-01-02T03:04:05 UTC.
inline const std::chrono::system_clock::time_point kWallClock{
    std::chrono::sys_days{std::chrono::year{2026} / 1 / 2} + 3h + 4min + 5s};

// What b_fails printed, then the failure text the harness adds: the check's
// message holds the bytes a hostile tool wrote.
inline const FailureReport kFailure{
    "thread 'b_fails' (77) failed at tests/x.cpp:12:5:",
    "stderr should contain 'ok', got: \x1b[31mno\0 \xff]]> <&>\"\nsecond line"s};
inline const std::string kCaptured = "b says \x1b[1mhi\x1b[0m ]]> \xc3\n"s + kFailure.text();

// Feeds a run of five tests on two lanes to `listener` (behind a record, as
// the harness does), up to the moment when b has failed, d and e run and c
// was reported ignored.
class SampleRun {
public:
    explicit SampleRun(RunListener& report) {
        listeners_.add(record_);
        listeners_.add(report);
        listeners_.run_started(RunStart{kSelected, 3, 2, 99, kStart, kWallClock});
        start(kMachineReportTests[0], 0, 0ms);
        start(kMachineReportTests[1], 1, 0ms);
        finish(kMachineReportTests[0], 0, 0ms, 250ms, {TestStatus::passed, "", ""});
        start(kMachineReportTests[2], std::nullopt, 250ms);
        finish(kMachineReportTests[2], std::nullopt, 250ms, 250ms,
               {TestStatus::ignored, "", "needs a network"});
        start(kMachineReportTests[3], 0, 250ms);
        TestOutcome failed{TestStatus::failed, kCaptured, ""};
        failed.failure = kFailure;
        finish(kMachineReportTests[1], 1, 0ms, 1500ms, failed);
    }

    // The run goes on: e starts, d ends, e ends.
    void run_to_the_end() {
        start(kMachineReportTests[4], 1, 1500ms);
        finish(kMachineReportTests[3], 0, 250ms, 2000ms, {TestStatus::passed, "d\n", ""});
        finish(kMachineReportTests[4], 1, 1500ms, 2500ms, {TestStatus::passed, "", ""});
        listeners_.run_finished(record_.take_summary(kStart + 2600ms));
    }

    // Fail-fast: nothing starts after b failed; d ends.
    void stop_after_the_failure() {
        finish(kMachineReportTests[3], 0, 250ms, 2000ms, {TestStatus::passed, "", ""});
        listeners_.run_finished(record_.take_summary(kStart + 2000ms));
    }

    // Interrupted 3 s after the start, while d and e run.
    void interrupt() {
        start(kMachineReportTests[4], 1, 1500ms);
        listeners_.run_interrupted(record_.interruption(kStart + 3000ms));
    }

private:
    void start(const TestDesc& test, std::optional<std::size_t> lane, RunClock::duration at) {
        listeners_.test_started(TestStart{&test, lane, kStart + at});
    }
    void finish(const TestDesc& test, std::optional<std::size_t> lane, RunClock::duration from,
                RunClock::duration to, TestOutcome outcome) {
        listeners_.test_finished(
            FinishedTest{&test, std::move(outcome), lane, kStart + from, kStart + to});
    }

    RunRecord record_;
    Listeners listeners_;
};

class ReportForms : public ::testing::Test {
protected:
    std::stringbuf out;
    std::stringbuf err;
    ConsoleSink sink{out, err};
};

}  // namespace harness::report_testing
