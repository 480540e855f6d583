// Words and numbers that the trace and the picture of a timeline both show.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "harness/core/outcome.hpp"
#include "harness/timeline/model.hpp"

namespace harness {

// "ok", "failed", "interrupted".
std::string_view result_word(TimelineResult result);

// How a tool run ended: "exit status: 0", "signal: 9 (SIGKILL)", the error of
// a run that never started, or that it was still running at the interrupt or
// at the end of the run.
std::string run_ending(const TimelineToolRun& run, bool interrupted);

// Whole microseconds from `origin` to `at`, rounded down (so that what lies
// inside an event in time also lies inside it in the file).
long long microseconds_from(RunClock::time_point origin, RunClock::time_point at);

}  // namespace harness
