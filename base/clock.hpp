// The one clock that every time and deadline of a run is measured on, in
// every layer: monotonic, so that a change of the wall clock moves no
// deadline and no time in a report. The times that process/ reports of tool
// runs and the times the harness keeps of tests go on one timeline, so both
// layers take them from this clock.
#pragma once

#include <chrono>

namespace base {

using RunClock = std::chrono::steady_clock;

}  // namespace base
