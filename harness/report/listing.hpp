// The --list output.
#pragma once

#include <span>
#include <string>

#include "harness/cli/options.hpp"
#include "harness/core/test_desc.hpp"

namespace harness {

// "NAME: test" per test; the pretty form adds an empty line (when a test was
// listed) and the counts, e.g. "22 tests, 0 benchmarks".
std::string listing_text(std::span<const TestDesc* const> tests, ReportFormat format);

}  // namespace harness
