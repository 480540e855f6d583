// Times as the reports and the timeline write them.
#pragma once

#include <chrono>
#include <string>

#include "base/clock.hpp"

namespace harness {

// Seconds with three decimals, rounded: "0.123", "61.500". The JUnit and
// JSON reports' times, the console's --report-time note and the timeline's.
std::string three_decimal_seconds(base::RunClock::duration elapsed);

// Milliseconds with at most three decimals and no trailing zeros: "500",
// "0.25", "0". The timeline's planned pauses.
std::string trimmed_milliseconds(std::chrono::nanoseconds duration);

}  // namespace harness
