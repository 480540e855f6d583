// The console's words for --retries: which attempt a block of output is, the
// note on a flaky test's result line, and the lines after the summary.
#pragma once

#include <cstddef>
#include <string>

#include "harness/core/outcome.hpp"

namespace harness {

// " (attempt 2 of 3)" for attempt `number` of a test that ran more than once;
// "" for a test that had one attempt.
std::string attempt_label(const FinishedTest& finished, std::size_t number);

// " (flaky: passed on attempt 2 of 3)" for a flaky test; "" for any other.
std::string flaky_note(const FinishedTest& finished);

// After the summary: "flaky: 2 tests (failed, then passed on a retry)\n\n",
// with repetitions "flaky: 2 runs (...)"; "" when no test was flaky.
std::string flaky_count_text(const RunSummary& summary);

// The last line of a run that only its flaky tests fail (--flaky-result
// fail), for standard error.
std::string flaky_failure_line(const RunSummary& summary);

}  // namespace harness
