// What the picture of a timeline says about its parts beyond where they go:
// its title, the shade of each test's bar, and how a tool run's bar is
// outlined.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "harness/timeline/model.hpp"

namespace harness {

// "native_rook: 22 tests on 2 threads"; when tests ran more than once (with
// repetitions or retries), the runs and the tests apart:
// "native_rook: 34 runs of 22 tests on 2 threads".
std::string picture_title(const Timeline& timeline);

// The fill of a test's bar, and of the text in it: the colour of its result, in a lighter shade
// for every second bar of its row (`position`: its place in the row, in time
// order), so that neighbouring short tests stay apart.
struct TestShade {
    std::string_view fill;
    std::string_view text;  // for a name or number written in the bar
};
TestShade test_shade(TimelineResult result, std::size_t position);

enum class RunOutline {
    none,
    fault,  // did not exit 0, and no test that passed ran it
    cut,    // still running at the end of the timeline
};

// For each tool run, the test it ran in: the test of its lane during which
// it started. Empty for a run outside every test.
std::vector<std::optional<std::size_t>> tests_of_runs(const Timeline& timeline);

// A run that did not exit 0 (or never started) is drawn as a fault only when
// the test it ran in did not pass: a test that passed judged every run it
// made and found it as expected, as a deliver that must exit 1 or a poller
// the test itself stopped.
RunOutline run_outline(const TimelineToolRun& run, const TimelineTest* test);

}  // namespace harness
