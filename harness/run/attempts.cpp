#include "harness/run/attempts.hpp"

#include <utility>

#include "harness/run/test_context.hpp"
#include "harness/run/test_execution.hpp"

namespace harness {

Attempts run_attempts(const TestStart& start, std::size_t retries, bool capture,
                      ConsoleSink& console, const std::atomic<bool>& stopped) {
    Attempts attempts;
    TestStart attempt = start;
    for (std::size_t number = 1;; ++number) {
        if (retries > 0) {
            attempt.attempt = number;
        }
        if (number > 1) {
            attempt.at = RunClock::now();
        }
        attempts.last_started = attempt.at;
        report_test_began(attempt);
        TestOutcome outcome = execute_test(*start.test, capture, console);
        report_test_ended(attempt, outcome);
        if (outcome.status != TestStatus::failed || number > retries ||
            stopped.load(std::memory_order_acquire)) {
            attempts.last = std::move(outcome);
            return attempts;
        }
        attempts.failed.push_back(
            FailedAttempt{number, std::move(outcome), attempt.at, RunClock::now()});
    }
}

}  // namespace harness
