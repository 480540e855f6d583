#include "harness/run/attempts.hpp"

#include <utility>

#include "harness/run/test_context.hpp"
#include "harness/run/test_execution.hpp"
#include "process/strays.hpp"

namespace harness {

Attempts run_attempts(const TestStart& start, const AttemptSettings& settings, ConsoleSink& console,
                      const std::atomic<bool>& stopped) {
    const std::size_t retries = settings.retries;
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
        // What the attempt's tool runs leave running belongs to it.
        process::StrayCollector strays;
        TestOutcome outcome = execute_test(*start.test, settings.capture, console);
        add_left_running(*start.test, strays.take(), settings.leaks_fail, settings.capture, console,
                         outcome);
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
