// Where the parts of a timeline go: each tool run on a row where every event
// nests, with its test or on an extra row of its lane.
#include "harness/timeline/layout.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "harness/timeline/model.hpp"
#include "harness/timeline/timeline_testing.hpp"
#include "test_support/case_label.hpp"

namespace harness {
namespace {

using test_support::PrintTo;
using timeline_testing::at;

// Times are milliseconds handed to at(). Lanes count from 0 but row names from 1, so lane 0
// appears as "thread 1"; an empty lane puts a run outside the tests' threads.
struct Interval {
    std::optional<std::size_t> lane;
    long start_ms = 0;
    long end_ms = 0;
};

// run_places follows the order of runs, even though lay_out places them by start time, with the
// longer first when starts are equal.
struct LayoutCase {
    std::string label;
    std::vector<Interval> tests;  // all with a lane
    std::vector<Interval> runs;
    std::vector<std::string> run_places;  // by run: "<row name>/<level>"
    std::vector<std::string> rows;
};

class Layout : public ::testing::TestWithParam<LayoutCase> {};

// Builds a timeline from the intervals, lays it out, and compares row names and nesting levels
// instead of row indexes.
TEST_P(Layout, PlacesEachRunOnARowWhereEveryEventNests) {
    const LayoutCase& c = GetParam();
    Timeline timeline;
    timeline.start = at(0);
    timeline.end = at(1000);
    // Each lane up to this count gets a row even without tests, which is why "thread 2" is
    // expected in cases that only use lane 0.
    timeline.concurrency = 2;
    for (const Interval& test : c.tests) {
        timeline.tests.push_back(TimelineTest{
            "t", "t", *test.lane, at(test.start_ms), at(test.end_ms), TimelineResult::ok, {}, {}});
    }
    for (const Interval& run : c.runs) {
        // Placement reads only the lane and the two times, so the other fields keep their
        // defaults.
        TimelineToolRun tool;
        tool.lane = run.lane;
        tool.start = at(run.start_ms);
        tool.end = at(run.end_ms);
        timeline.runs.push_back(tool);
    }
    const TimelineLayout layout = lay_out(timeline);
    std::vector<std::string> places;
    for (const TimelinePlace& place : layout.run_place) {
        // All extra rows of a lane share one name, so a place does not tell the first from the
        // second; the list of rows compared below shows each of them.
        places.push_back(layout.rows[place.row].name() + "/" + std::to_string(place.level));
    }
    EXPECT_EQ(places, c.run_places);
    std::vector<std::string> rows;
    for (const TimelineRow& row : layout.rows) {
        rows.push_back(row.name());
    }
    EXPECT_EQ(rows, c.rows);
    // A test belongs on its lane's own row, whatever its runs do.
    for (const std::size_t row : layout.test_row) {
        EXPECT_EQ(layout.rows[row].extra, 0U);
    }
}

// In crossing_pollers, 10-60 takes the lane's own row at level 0. 40-90 overlaps it without
// nesting, so it moves to the extra row, while 45-50 lies inside 10-60 and gets level 1 on the own
// row. In poller_outliving_its_test, 10-150 fits inside neither test and starts on the extra row,
// which leaves 120-130 outermost on the own row.
INSTANTIATE_TEST_SUITE_P(
    Cases, Layout,
    ::testing::Values(LayoutCase{"nested_in_the_test",
                                 {{0, 0, 100}},
                                 {{0, 10, 90}, {0, 20, 30}, {0, 30, 40}},
                                 {"thread 1/0", "thread 1/1", "thread 1/1"},
                                 {"thread 1", "thread 2"}},
                      LayoutCase{"sharing_the_tests_bounds",
                                 {{1, 0, 100}},
                                 {{1, 0, 100}},
                                 {"thread 2/0"},
                                 {"thread 1", "thread 2"}},
                      LayoutCase{"poller_outliving_its_test",
                                 {{0, 0, 100}, {0, 110, 200}},
                                 {{0, 10, 150}, {0, 120, 130}},
                                 {"thread 1 (overlapping runs)/0", "thread 1/0"},
                                 {"thread 1", "thread 1 (overlapping runs)", "thread 2"}},
                      LayoutCase{"crossing_pollers",
                                 {{1, 0, 100}},
                                 {{1, 10, 60}, {1, 40, 90}, {1, 45, 50}},
                                 {"thread 2/0", "thread 2 (overlapping runs)/0", "thread 2/1"},
                                 {"thread 1", "thread 2", "thread 2 (overlapping runs)"}},
                      LayoutCase{"outside_every_test",
                                 {{0, 0, 100}},
                                 {{std::nullopt, 10, 20}, {0, 200, 210}},
                                 {"other threads/0", "thread 1 (overlapping runs)/0"},
                                 {"thread 1", "thread 1 (overlapping runs)", "thread 2",
                                  "other threads"}}),
    test_support::CaseLabel());

}  // namespace
}  // namespace harness
