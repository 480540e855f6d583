/*
 * Times a subject call and a baseline call in each benchmark iteration, collects the durations in
 * two vectors, and turns their medians into counters once the loop has ended. The first failed
 * call ends the run before the counters are set, so they appear only when every call succeeded.
 */
#include "bench/paired.hpp"

#include <algorithm>
#include <chrono>
#include <vector>

namespace bench {
namespace {

using Clock = std::chrono::steady_clock;

// Needs at least one value, since an empty vector would be indexed out of range. For {4, 1, 9, 2},
// middle is 2 and the result is (2 + 4) / 2 = 3.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// Times one call; false (with the error reported) when it failed.
bool timed(benchmark::State& state, const Attempt& attempt, std::vector<double>& times_ms) {
    const Clock::time_point start = Clock::now();
    const std::string error = attempt();
    const Clock::time_point end = Clock::now();
    if (!error.empty()) {
        state.SkipWithError(error.c_str());
        return false;
    }
    times_ms.push_back(std::chrono::duration<double, std::milli>(end - start).count());
    return true;
}

}  // namespace

void run_paired(benchmark::State& state, const PairedSides& sides) {
    std::vector<double> subject_ms;
    std::vector<double> baseline_ms;
    bool subject_first = true;
    for ([[maybe_unused]] auto _ : state) {
        // Taking turns at going first cancels whatever the first call leaves
        // behind for the second (a warm cache, a pending reap).
        const bool ok = subject_first ? timed(state, sides.subject, subject_ms) &&
                                            timed(state, sides.baseline, baseline_ms)
                                      : timed(state, sides.baseline, baseline_ms) &&
                                            timed(state, sides.subject, subject_ms);
        if (!ok) {
            return;
        }
        subject_first = !subject_first;
    }
    // Without a completed iteration there is no median to take.
    if (subject_ms.empty() || baseline_ms.empty()) {
        return;
    }
    const double subject = median(subject_ms);
    const double baseline = median(baseline_ms);
    state.counters[sides.subject_name + "_ms"] = subject;
    state.counters[sides.baseline_name + "_ms"] = baseline;
    state.counters["ratio"] = baseline > 0 ? subject / baseline : 0;
}

}  // namespace bench
