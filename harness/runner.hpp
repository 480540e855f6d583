// The coordinator: starts the selected tests in order on threads of their
// own, at most `concurrency` at once, collects their results and reports each
// event as it happens. It never stops a test.
#pragma once

#include <chrono>
#include <cstddef>
#include <span>
#include <vector>

#include "harness/console_sink.hpp"
#include "harness/outcome.hpp"
#include "harness/test_desc.hpp"

namespace harness {

struct PlannedTest {
    const TestDesc* test = nullptr;
    bool ignore = false;  // reported as ignored without running
};

struct RunnerConfig {
    std::size_t concurrency = 1;
    bool capture = true;
    // With more than one test at a time, a test still running this long after
    // its start is reported once.
    std::chrono::steady_clock::duration long_running_after = std::chrono::seconds(60);
};

// Returns the finished tests in the order they finished. `events` is called on
// the calling thread only.
std::vector<FinishedTest> run_tests(std::span<const PlannedTest> plan, const RunnerConfig& config,
                                    ConsoleSink& console, RunEvents& events);

}  // namespace harness
