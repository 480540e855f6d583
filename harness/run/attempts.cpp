/*
 * Repeats one test on the calling thread until an attempt passes or the retries run out, keeping
 * the earlier failures beside the last outcome. A gate, when given, is asked before and after each
 * attempt, so that a stop request falls clearly on one side of it.
 */
#include "harness/run/attempts.hpp"

#include <utility>

#include "harness/core/test_context.hpp"
#include "harness/run/test_execution.hpp"
#include "process/strays.hpp"

namespace harness {

TestStart first_attempt(const TestStart& start, std::size_t retries) {
    TestStart attempt = start;
    if (retries > 0) {
        attempt.attempt = 1;
    }
    return attempt;
}

std::optional<Attempts> run_attempts(const TestStart& start, const AttemptSettings& settings,
                                     ConsoleSink& console, TestGate* gate) {
    const std::size_t retries = settings.retries;
    Attempts attempts;
    TestStart attempt = first_attempt(start, retries);
    for (std::size_t number = 1;; ++number) {
        if (number > 1) {
            attempt.attempt = number;
            attempt.at = RunClock::now();
        }
        if (gate != nullptr && !gate->begin(attempt)) {
            // Stopped before this attempt: the first is interrupted before
            // it began; a later one leaves the failure before it the last.
            if (number == 1) {
                return std::nullopt;
            }
            // A later attempt follows a stored failure, so back() is valid. Refused at attempt 3,
            // failure 2 becomes the last and failure 1 stays stored; last_started still holds
            // attempt 2's start.
            attempts.last = std::move(attempts.failed.back().outcome);
            attempts.failed.pop_back();
            return attempts;
        }
        attempts.last_started = attempt.at;
        report_test_began(attempt);
        // What the attempt's tool runs leave running belongs to it.
        process::StrayCollector strays;
        TestOutcome outcome = execute_test(*start.test, settings.capture, console);
        // Comes before the status is looked at, so an attempt failed for its leftover processes is
        // retried like any other.
        add_left_running(*start.test, strays.take(), settings.leaks_fail, settings.capture, console,
                         outcome);
        if (gate != nullptr && !gate->settle()) {
            report_test_interrupted(attempt);
            return std::nullopt;
        }
        report_test_ended(attempt, outcome);
        // With 2 retries, failures 1 and 2 go round again; at the third, 3 > 2 ends the loop.
        if (outcome.status != TestStatus::failed || number > retries) {
            attempts.last = std::move(outcome);
            return attempts;
        }
        attempts.failed.push_back(
            FailedAttempt{number, std::move(outcome), attempt.at, RunClock::now()});
    }
}

}  // namespace harness
