/*
 * Builds the listing in one string: the name lines come first and are the whole terse form, other
 * forms go on to the counts.
 */
#include "harness/report/listing.hpp"

namespace harness {
namespace {

std::string counted(std::size_t count, std::string_view noun) {
    return std::to_string(count) + " " + std::string(noun) + (count == 1 ? "" : "s");
}

}  // namespace

std::string listing_text(std::span<const TestDesc* const> tests, std::string_view format) {
    std::string text;
    for (const TestDesc* test : tests) {
        text += std::string(test->name) + ": test\n";
    }
    if (format == kTerseForm) {
        return text;
    }
    // An empty list gets no separator, so its text starts with "0 tests".
    if (!tests.empty()) {
        text += "\n";
    }
    // The registry holds tests only.
    text += counted(tests.size(), "test") + ", " + counted(0, "benchmark") + "\n";
    return text;
}

}  // namespace harness
