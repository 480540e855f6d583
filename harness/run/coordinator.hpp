// The coordinator: starts the selected tests in order on threads of their
// own, at most `concurrency` at once, collects their results and reports each
// event as it happens. It never stops a test; with fail-fast it only stops
// starting new ones, and on a stop request (an interrupt, a broken report) it
// reports those whose attempt had ended before the request and leaves the
// others, interrupted, to themselves.
#pragma once

#include <chrono>
#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

#include "harness/console/console_sink.hpp"
#include "harness/core/outcome.hpp"
#include "harness/core/run_listener.hpp"
#include "harness/core/test_desc.hpp"
#include "harness/run/run_stop.hpp"
#include "harness/select/plan.hpp"

namespace harness {

// How a run goes. The entry (entry.hpp) fills `concurrency`, `capture` and
// `fail_fast` from the command line and the environment and makes the run's
// own `stop`; the rest it takes as given (tests shorten the times).
struct CoordinatorConfig {
    std::size_t concurrency = 1;
    bool capture = true;
    // With more than one test at a time, a test still running this long after
    // its start is reported once.
    RunClock::duration long_running_after = std::chrono::seconds(60);
    // After the first failed test, start no further test; those running finish.
    bool fail_fast = false;
    // A test whose tool runs left processes running fails (else it is only
    // warned about).
    bool leaks_fail = false;
    // --retries: a test that fails runs again, up to this many more times,
    // until an attempt passes. An attempt is not retried once a stop has
    // been requested.
    std::size_t retries = 0;
    // Once a stop is requested here, no test starts; the tests whose attempt
    // had ended before the request are waited for and reported, and the
    // threads of the others, interrupted (RunStop::interrupted), are
    // detached. They report to nobody; with capture off they may still write
    // to `console`, so the caller must keep it until they end or the process
    // does.
    RunStop* stop = nullptr;
};

// The worker slots a run of `plan` uses: `concurrency` (at least 1), but never
// more than the tests of `plan` that run, since no more can be in flight. So a
// huge thread count costs no more than a fitting one.
std::size_t lanes_for(std::size_t concurrency, std::span<const PlannedTest> plan);

// Starts the tests in the order of `plan` and returns the finished ones in the
// order they finished; with fail-fast, the tests after the first failure are
// missing, and after a stop those that had not finished. `events` hears
// test_started, test_finished and test_running_long, on the calling thread
// only.
std::vector<FinishedTest> run_tests(std::span<const PlannedTest> plan,
                                    const CoordinatorConfig& config, ConsoleSink& console,
                                    RunListener& events);

}  // namespace harness
