// Where the strays that this layer ended are reported: to the collector of
// the thread that found them (process/strays.hpp), or, on a thread without
// one (a background reaper, say), to the unclaimed findings.
#pragma once

#include <vector>

#include "process/strays.hpp"

namespace process::detail {

// Hands a finding to the calling thread's collector, or to the unclaimed ones.
void report_strays(StrayFinding finding) noexcept;

// The unclaimed findings so far, which are forgotten here.
std::vector<StrayFinding> take_unclaimed_findings();

}  // namespace process::detail
