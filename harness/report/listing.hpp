// The --list output.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "harness/cli/report_forms.hpp"
#include "harness/core/test_desc.hpp"

namespace harness {

// "NAME: test" per test; every form but terse adds an empty line (when a test was
// listed) and the counts, e.g. "22 tests, 0 benchmarks".
std::string listing_text(std::span<const TestDesc* const> tests, std::string_view format);

}  // namespace harness
