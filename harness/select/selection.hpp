// Which registered tests a command line selects, and which of those run.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

#include "harness/cli/options.hpp"
#include "harness/core/test_desc.hpp"

namespace harness {

struct Selection {
    std::vector<const TestDesc*> tests;  // in registry order
    std::size_t filtered_out = 0;        // registered tests that were dropped
};

// Keeps the tests whose name matches at least one positional filter (all when
// there is none), drops those matching any skip filter, and with --ignored
// keeps only ignored tests; --exclude-should-panic drops the tests that are
// expected to fail. A filter matches a name it is contained in, or,
// with --exact, a name it equals.
Selection select_tests(std::span<const TestDesc> registry, const Options& options);

// The tests of `selection` whose name also matches `filter` (contains it, or
// with `exact` equals it); the others count as filtered out.
Selection narrowed_to(const Selection& selection, std::string_view filter, bool exact);

// Whether a selected test is reported as ignored instead of being run: with
// --bench but without --test every test is, otherwise an ignored test is
// unless --ignored or --include-ignored asks for it.
bool reported_as_ignored(const TestDesc& test, const Options& options);

}  // namespace harness
