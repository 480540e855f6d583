// The harness run as the program runs it, on a console the test controls.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "harness/entry.hpp"
#include "harness/test_desc.hpp"
#include "testing/fake_console.hpp"

namespace test_support {

// A test body that passes at once.
inline void empty_test() {}

// A registry of 22 tests named "t00" to "t21", all passing.
struct TwentyTwoPassing {
    TwentyTwoPassing() {
        for (int i = 0; i < 22; ++i) {
            names.push_back((i < 10 ? "t0" : "t") + std::to_string(i));
        }
        for (const std::string& name : names) {
            tests.push_back(harness::TestDesc{name, empty_test});
        }
    }
    std::vector<std::string> names;
    std::vector<harness::TestDesc> tests;
};

struct HarnessRun {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs the harness as "prog ARGS..." on `console`.
inline HarnessRun run_harness(const std::vector<std::string>& args,
                              std::span<const harness::TestDesc> registry, FakeConsole& console,
                              const harness::CoordinatorConfig& config = {}) {
    std::vector<std::string> full{"prog"};
    full.insert(full.end(), args.begin(), args.end());
    HarnessRun result;
    result.status = harness::run(full, registry, console, config);
    result.out = console.out_text();
    result.err = console.err_text();
    return result;
}

inline HarnessRun run_harness(const std::vector<std::string>& args,
                              std::span<const harness::TestDesc> registry) {
    FakeConsole console;
    return run_harness(args, registry, console);
}

}  // namespace test_support
