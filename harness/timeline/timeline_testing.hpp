// Moments of a made-up run for the timeline's tests.
#pragma once

#include <chrono>

#include "base/clock.hpp"

namespace harness::timeline_testing {

// `ms` milliseconds after the run's start.
inline RunClock::time_point at(long ms) {
    return RunClock::time_point{} + std::chrono::milliseconds(ms);
}

}  // namespace harness::timeline_testing
