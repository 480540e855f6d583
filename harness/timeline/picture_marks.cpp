/*
 * Derives a picture's title, bar colours and tool run outlines from a finished timeline, without
 * changing it. tests_of_runs matches runs to tests by lane and start time, and gives indexes into
 * `timeline.tests`; the test found that way is what run_outline needs to judge a run that did not
 * exit 0.
 */
#include "harness/timeline/picture_marks.hpp"

#include <algorithm>
#include <map>
#include <set>

namespace harness {
namespace {

std::string counted(std::size_t count, std::string_view one, std::string_view many) {
    return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

}  // namespace

std::string picture_title(const Timeline& timeline) {
    std::set<std::string_view> tests;
    for (const TimelineTest& test : timeline.tests) {
        tests.insert(test.test);
    }
    const std::size_t runs = timeline.tests.size();
    std::string title = "native_rook: ";
    if (runs != tests.size()) {
        title += counted(runs, "run", "runs") + " of ";
    }
    return title + counted(tests.size(), "test", "tests") + " on " +
           counted(timeline.concurrency, "thread", "threads");
}

TestShade test_shade(TimelineResult result, std::size_t position) {
    const bool lighter = position % 2 == 1;
    switch (result) {
        case TimelineResult::ok:
            return lighter ? TestShade{"#81c784", "#1b3d1d"} : TestShade{"#2e7d32", "#ffffff"};
        case TimelineResult::failed:
            return lighter ? TestShade{"#ef9a9a", "#5c1010"} : TestShade{"#c62828", "#ffffff"};
        case TimelineResult::interrupted:
            return lighter ? TestShade{"#ffb74d", "#4e2600"} : TestShade{"#ef6c00", "#ffffff"};
    }
    // Reached only by a value outside the enumerators, which gets the darker shade of a passed
    // test.
    return TestShade{"#2e7d32", "#ffffff"};
}

std::vector<std::optional<std::size_t>> tests_of_runs(const Timeline& timeline) {
    // Each lane's tests by their start; a lane runs one test at a time.
    std::map<std::size_t, std::vector<std::size_t>> tests_of_lane;
    for (std::size_t i = 0; i < timeline.tests.size(); ++i) {
        tests_of_lane[timeline.tests[i].lane].push_back(i);
    }
    for (auto& [lane, tests] : tests_of_lane) {
        // Sorts indexes rather than tests, so that what is found still refers to `timeline.tests`
        // in its own order.
        std::sort(tests.begin(), tests.end(), [&](std::size_t a, std::size_t b) {
            return timeline.tests[a].start < timeline.tests[b].start;
        });
    }
    std::vector<std::optional<std::size_t>> found(timeline.runs.size());
    for (std::size_t r = 0; r < timeline.runs.size(); ++r) {
        const TimelineToolRun& run = timeline.runs[r];
        const auto lane = run.lane ? tests_of_lane.find(*run.lane) : tests_of_lane.end();
        if (lane == tests_of_lane.end()) {
            continue;
        }
        const std::vector<std::size_t>& tests = lane->second;
        // The last test that started no later than the run.
        const auto after = std::upper_bound(
            tests.begin(), tests.end(), run.start,
            [&](RunClock::time_point at, std::size_t i) { return at < timeline.tests[i].start; });
        // `after` is the lane's first test to start later than the run, so the one before it is
        // the candidate. Where one test ends and the next starts at 100, a run started at 100
        // belongs to the later one. A run in a gap between tests gets none.
        if (after != tests.begin() && run.start <= timeline.tests[*(after - 1)].end) {
            found[r] = *(after - 1);
        }
    }
    return found;
}

RunOutline run_outline(const TimelineToolRun& run, const TimelineTest* test) {
    // Comes first because a cut run has no exit status yet, and would otherwise be judged as one
    // that failed.
    if (run.cut) {
        return RunOutline::cut;
    }
    const bool exited_0 = run.status && run.status->success();
    if (exited_0 || (test != nullptr && test->result == TimelineResult::ok)) {
        return RunOutline::none;
    }
    return RunOutline::fault;
}

}  // namespace harness
