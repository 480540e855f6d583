// What running a test yields, and what a whole run yields.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.hpp"
#include "harness/core/test_desc.hpp"
#include "harness/core/test_run.hpp"

namespace harness {

// The clock of base/clock.hpp, named as the rest of the harness names it.
using base::RunClock;

enum class TestStatus { passed, failed, ignored };

// "ok", "failed", "ignored": a test's status as the reports write it (the
// console shows a failure as "FAILED", its own word).
constexpr std::string_view status_word(TestStatus status) {
    switch (status) {
        case TestStatus::passed: return "ok";
        case TestStatus::failed: return "failed";
        case TestStatus::ignored: return "ignored";
    }
    return "failed";
}

// A source line, its file named as the compiler named it.
struct SourceLine {
    std::string file;
    unsigned line = 0;
};

// How a failed test failed, as its failure text says it.
struct FailureReport {
    // "thread 'NAME' (ID) failed at FILE:LINE:COLUMN:"
    std::string location;
    // The check's message; it may span several lines.
    std::string message;
    // The line the location names: the failed check's, or the test
    // function's when the test failed otherwise. Empty when the location is.
    std::optional<SourceLine> line = {};

    // The message's first line.
    std::string_view headline() const {
        return std::string_view(message).substr(0, message.find('\n'));
    }
    // What the harness adds to the captured output: "\n" location "\n" message "\n".
    std::string text() const { return "\n" + location + "\n" + message + "\n"; }
    // The location's line and then the message, as the documents carry a
    // failure; the message alone when there is no location.
    std::string located_message() const {
        return location.empty() ? message : location + "\n" + message;
    }
};

// What --keep-failed kept of a failed test.
struct KeptFolder {
    // The test's folder, as the command line named the folder that holds
    // it; empty when none could be made.
    std::string path;
    // The text of its transcript.txt, for the reports that carry it.
    std::string transcript;
    // What could not be kept, if anything.
    std::string error;
};

// A process that a test's tool runs left running; it was ended.
struct LeftProcess {
    // The command line of the tool run that left it; empty when no single
    // run can be told (one that left the run's process group).
    std::string tool_run;
    int pid = -1;
    std::string command;
    // It held the run's output streams open after the tool had ended.
    bool held_output = false;

    // "the tool run '<command line>'", or "a tool run".
    std::string run_text() const {
        return tool_run.empty() ? std::string("a tool run") : "the tool run '" + tool_run + "'";
    }
    // "pid 4242: sleep 300"
    std::string process_text() const { return "pid " + std::to_string(pid) + ": " + command; }

    bool operator==(const LeftProcess&) const = default;
};

struct TestOutcome {
    TestStatus status = TestStatus::passed;
    std::string captured;                        // the test's captured output, raw bytes
    std::string_view ignore_reason;              // only for ignored tests; may be empty
    std::optional<FailureReport> failure = {};   // only for failed tests
    std::optional<KeptFolder> kept = {};         // only for failed tests, with --keep-failed
    std::vector<LeftProcess> left_running = {};  // what its tool runs left, in the order found
};

// An attempt of a test, run with --retries, that failed and was followed by
// another.
struct FailedAttempt {
    std::size_t number = 1;  // from 1
    TestOutcome outcome;
    RunClock::time_point started = {};
    RunClock::time_point ended = {};

    RunClock::duration elapsed() const { return ended - started; }
};

struct FinishedTest {
    const TestDesc* test = nullptr;
    TestOutcome outcome;
    // The worker slot the test ran in, from 0 to the concurrency less one;
    // empty for a test reported without running (an ignored one).
    std::optional<std::size_t> lane = {};
    RunClock::time_point started = {};
    RunClock::time_point ended = {};
    // From 1 with --repeat; empty without.
    std::optional<std::size_t> repetition = {};
    // With --retries: the attempts that failed before the last one, in order;
    // `outcome` is the last attempt's, and started and ended span them all.
    std::vector<FailedAttempt> failed_attempts = {};
    // With --retries: the most attempts the test could have; empty without.
    std::optional<std::size_t> attempt_limit = {};
    // When the last attempt started: `started` unless there were several.
    std::optional<RunClock::time_point> last_attempt_started = {};

    RunClock::duration elapsed() const { return ended - started; }
    // The number of the last attempt, from 1.
    std::size_t attempt() const { return failed_attempts.size() + 1; }
    // Failed, then passed on a retry.
    bool flaky() const { return outcome.status == TestStatus::passed && !failed_attempts.empty(); }
    TestRun run() const { return {test, repetition}; }
    // The test's name, with its repetition when it has one.
    std::string name() const { return run_name(test->name, repetition); }
};

// Everything the closing sections and the summary need.
struct RunSummary {
    std::vector<FinishedTest> finished;  // in the order the tests finished
    // Runs of the selected tests that never started because the run stopped
    // early (at the first failure with --fail-fast, or when it was
    // interrupted), by repetition and then in registry order. The summary
    // counts them as ignored.
    std::vector<TestRun> not_run;
    std::size_t filtered_out = 0;
    RunClock::duration elapsed{};
    // --flaky-result fail: a flaky test fails the run.
    bool flaky_fails = false;

    std::size_t count(TestStatus status) const {
        std::size_t n = 0;
        for (const FinishedTest& f : finished) {
            n += f.outcome.status == status ? 1 : 0;
        }
        return n;
    }
    // The tests that failed and then passed on a retry.
    std::size_t flaky() const {
        std::size_t n = 0;
        for (const FinishedTest& f : finished) {
            n += f.flaky() ? 1 : 0;
        }
        return n;
    }
    // Whether the run as a whole failed: a test failed, or with
    // --flaky-result fail one was flaky.
    bool run_failed() const {
        return count(TestStatus::failed) > 0 || (flaky_fails && flaky() > 0);
    }
};

}  // namespace harness
