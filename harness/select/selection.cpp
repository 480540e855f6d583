/*
 * Filters the registry by name and kind, and decides which of the selected tests are only reported
 * as ignored. Both selecting functions add each dropped test to filtered_out, so a selection that
 * is narrowed later still accounts for the whole registry.
 */
#include "harness/select/selection.hpp"

#include <algorithm>
#include <string>
#include <string_view>

namespace harness {
namespace {

bool matches(std::string_view name, std::string_view filter, bool exact) {
    // An empty filter is contained in every name, but with `exact` it matches only an empty name.
    return exact ? name == filter : name.find(filter) != std::string_view::npos;
}

bool matches_any(std::string_view name, const std::vector<std::string>& filters, bool exact) {
    return std::any_of(filters.begin(), filters.end(),
                       [&](const std::string& filter) { return matches(name, filter, exact); });
}

}  // namespace

Selection select_tests(std::span<const TestDesc> registry, const Options& options) {
    Selection selection;
    for (const TestDesc& test : registry) {
        // matches_any is false for an empty list, so having no positional filter needs its own
        // check.
        const bool wanted =
            options.filters.empty() || matches_any(test.name, options.filters, options.exact);
        const bool skipped = matches_any(test.name, options.skip_filters, options.exact);
        const bool kind_wanted = (!options.ignored_only || test.ignored) &&
                                 !(options.exclude_should_fail && test.should_fail);
        if (wanted && !skipped && kind_wanted) {
            selection.tests.push_back(&test);
        } else {
            ++selection.filtered_out;
        }
    }
    return selection;
}

Selection narrowed_to(const Selection& selection, std::string_view filter, bool exact) {
    Selection narrowed;
    // Starts from the earlier count: 3 tests kept of 22, narrowed to 1, gives 19 + 2 = 21.
    narrowed.filtered_out = selection.filtered_out;
    for (const TestDesc* test : selection.tests) {
        if (matches(test->name, filter, exact)) {
            narrowed.tests.push_back(test);
        } else {
            ++narrowed.filtered_out;
        }
    }
    return narrowed;
}

bool reported_as_ignored(const TestDesc& test, const Options& options) {
    // Tested first, so --bench alone overrides --include-ignored and --ignored.
    if (options.bench && !options.test) {
        return true;
    }
    return test.ignored && !options.ignored_only && !options.include_ignored;
}

}  // namespace harness
