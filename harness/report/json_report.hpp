// The JSON report: one JSON object per line on standard output, each written
// and flushed as its event happens, so a reader can follow the run live and
// an interrupted run still leaves whole lines. The schema (version 1) is in
// doc/reports.md; in short:
//
//   {"type":"suite","event":"started","format_version":1,"test_count":N,
//    "filtered_out":N,"concurrency":N[,"shuffle_seed":N][,"repetitions":N]}
//   {"type":"test","event":"started","name":S[,"repetition":N]}
//   {"type":"test","event":"ok"|"failed"|"ignored","name":S[,"repetition":N],
//    "exec_time":F[,"reason":S][,"message":S,"failure":S,"stdout":S]}
//   {"type":"test","event":"interrupted","name":S[,"repetition":N],"exec_time":F}
//   {"type":"test","event":"not_run","name":S[,"repetition":N]}
//   {"type":"suite","event":"ok"|"failed"|"interrupted","passed":N,"failed":N,
//    "ignored":N,"not_run":N,"interrupted":N,"filtered_out":N,"exec_time":F}
//
// With --repeat N, "repetitions" is N, each test line carries its run's
// repetition (from 1), and the counts of the suite's end count runs.
//
// With --retries N, the suite's start carries "retries":N and its end
// "flaky":N (the tests that failed, then passed). Each failed attempt before
// a test's last has a line of its own,
//   {"type":"test","event":"attempt_failed","name":S[,"repetition":N],
//    "attempt":N,"exec_time":F,"message":S,"failure":S,"stdout":S[,"kept":S]}
// and the test's own line carries its last attempt's number ("attempt":N)
// and, when it passed after failing, "flaky":true; its exec_time spans every
// attempt. The suite's end event is "failed" when --flaky-result fail fails
// the run on a flaky test.
#pragma once

#include <string>

#include "harness/console/console_sink.hpp"
#include "harness/core/run_listener.hpp"
#include "harness/text/json_writer.hpp"

namespace harness {

inline constexpr int kJsonFormatVersion = 1;

class JsonReport final : public RunListener {
public:
    explicit JsonReport(ConsoleSink& console) : console_(console) {}

    void run_started(const RunStart& start) override;
    void test_started(const TestStart& start) override;
    void test_finished(const FinishedTest& finished) override;
    void run_finished(const RunSummary& summary) override;
    void run_interrupted(const RunInterruption& interruption) override;

private:
    void write_line(const JsonObject& object);
    void write_not_run(const RunSummary& summary);
    void write_suite_end(std::string_view event, const RunSummary& summary, std::size_t running);

    ConsoleSink& console_;
    bool retries_ = false;  // --retries: the suite's end counts the flaky tests
};

}  // namespace harness
