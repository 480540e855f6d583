/*
 * Exposes the generated constant table as a span, after checking its order at compile time.
 */
#include "runner/registry.hpp"

#include "registry.inc"

namespace runner {

static_assert(harness::is_strictly_sorted_by_name(generated::kRegistry),
              "the registry must be sorted by name without duplicates");

std::span<const harness::TestDesc> registry() noexcept { return generated::kRegistry; }

}  // namespace runner
