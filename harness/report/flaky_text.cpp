/*
 * Words the console's remarks on retried tests, from the label of a single attempt to the lines
 * about a whole run. All of them derive from the failed attempts and the flaky count of the
 * finished tests, and an optional part that does not apply becomes an empty string.
 */
#include "harness/report/flaky_text.hpp"

namespace harness {
namespace {

std::string of_limit(const FinishedTest& finished) {
    return finished.attempt_limit ? " of " + std::to_string(*finished.attempt_limit) : "";
}

// Looks at the first finished test only, which relies on a run giving either all of its tests a
// repetition or none.
bool has_repetitions(const RunSummary& summary) {
    return !summary.finished.empty() && summary.finished.front().repetition.has_value();
}

// "1 test", "2 tests", or with repetitions "1 run", "2 runs".
std::string tests_or_runs(std::size_t count, bool runs) {
    const std::string noun = runs ? "run" : "test";
    return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

}  // namespace

std::string attempt_label(const FinishedTest& finished, std::size_t number) {
    if (finished.failed_attempts.empty()) {
        return "";
    }
    return " (attempt " + std::to_string(number) + of_limit(finished) + ")";
}

std::string flaky_note(const FinishedTest& finished) {
    if (!finished.flaky()) {
        return "";
    }
    return " (flaky: passed on attempt " + std::to_string(finished.attempt()) + of_limit(finished) +
           ")";
}

std::string flaky_count_text(const RunSummary& summary) {
    const std::size_t flaky = summary.flaky();
    if (flaky == 0) {
        return "";
    }
    return "flaky: " + tests_or_runs(flaky, has_repetitions(summary)) +
           " (failed, then passed on a retry)\n\n";
}

std::string flaky_failure_line(const RunSummary& summary) {
    const std::size_t flaky = summary.flaky();
    // Meant for a run with at least one flaky test: a count of 0 is not caught here and would read
    // "0 tests were flaky".
    return "error: the run fails because " + tests_or_runs(flaky, has_repetitions(summary)) +
           (flaky == 1 ? " was" : " were") +
           " flaky (failed, then passed on a retry) and --flaky-result is fail\n";
}

}  // namespace harness
