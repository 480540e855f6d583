// A test's attempts on its own thread: one, or with --retries, as many as it
// takes to pass, up to the limit. Each attempt is a whole run of the test
// body, with sandboxes of its own as any run makes them, and is told to the
// activity observer (test_context.hpp) as a test of its own with its number.
#pragma once

#include <atomic>
#include <cstddef>
#include <optional>
#include <vector>

#include "harness/console/console_sink.hpp"
#include "harness/core/outcome.hpp"
#include "harness/core/run_listener.hpp"
#include "harness/run/run_stop.hpp"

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

// How the test of `start` is told as its first attempt: numbered 1 with
// retries, unnumbered without.
TestStart first_attempt(const TestStart& start, std::size_t retries);

// Runs the test of `start` (whose `at` is the first attempt's start) once,
// and again after each failure while attempts are left of 1 +
// `settings.retries`. Each attempt passes `gate` (when given): once a stop
// has been requested no attempt begins, and an attempt that ends after it is
// interrupted: the observer hears test_interrupted instead of test_ended,
// and there is no result (empty). An attempt that settled before the stop
// and failed is the last one.
std::optional<Attempts> run_attempts(const TestStart& start, const AttemptSettings& settings,
                                     ConsoleSink& console, TestGate* gate);

}  // namespace harness
