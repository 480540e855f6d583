// A test's attempts on its own thread: one, or with --retries, as many as it
// takes to pass, up to the limit. Each attempt is a whole run of the test
// body, with sandboxes of its own as any run makes them, and is told to the
// activity observer (test_context.hpp) as a test of its own with its number.
#pragma once

#include <atomic>
#include <cstddef>
#include <vector>

#include "harness/console/console_sink.hpp"
#include "harness/run/outcome.hpp"
#include "harness/run/run_listener.hpp"

namespace harness {

struct Attempts {
    TestOutcome last;                     // the outcome of the last attempt
    std::vector<FailedAttempt> failed;    // the attempts before it, each failed
    RunClock::time_point last_started{};  // when the last attempt started
};

struct AttemptSettings {
    std::size_t retries = 0;  // further attempts after a failure
    bool capture = true;      // the test's output goes into its outcome
    bool leaks_fail = false;  // an attempt whose tool runs left processes running fails
};

// Runs the test of `start` (whose `at` is the first attempt's start) once,
// and again after each failure while attempts are left of 1 +
// `settings.retries`. Once `stopped` is set (the run is being cut short), a
// failed attempt is the last one.
Attempts run_attempts(const TestStart& start, const AttemptSettings& settings, ConsoleSink& console,
                      const std::atomic<bool>& stopped);

}  // namespace harness
