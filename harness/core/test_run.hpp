// One run of a test. With --repeat N the selection runs N times, so a test
// runs once per repetition and each run is told apart by its repetition
// number; without --repeat a test runs once and has none.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "harness/core/test_desc.hpp"

namespace harness {

struct TestRun {
    const TestDesc* test = nullptr;
    // From 1; empty in a run without --repeat.
    std::optional<std::size_t> repetition;

    bool operator==(const TestRun&) const = default;
};

// Orders runs by their test (by address, as std::less does) and then by
// repetition, so that runs can be kept in sets and maps.
struct TestRunLess {
    bool operator()(const TestRun& a, const TestRun& b) const {
        if (a.test != b.test) {
            return std::less<>()(a.test, b.test);
        }
        return a.repetition < b.repetition;
    }
};

// How the reports name a run: the test's name, and with a repetition
// " (repetition N)" after it: "native_deliver (repetition 3)".
std::string run_name(std::string_view test_name, std::optional<std::size_t> repetition);

}  // namespace harness
