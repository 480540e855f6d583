// The constant registry of the scenario tests, in ascending order of names.
#pragma once

#include <span>

#include "harness/core/test_desc.hpp"

namespace runner {

std::span<const harness::TestDesc> registry() noexcept;

}  // namespace runner
