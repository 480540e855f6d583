// Where each part of a timeline goes: one row per lane, with each tool run on
// its test's row, nested inside the test and inside the runs that enclose it.
// A trace viewer draws the events of one thread as a stack, so no two events
// on a row may overlap without one holding the other: a run that would (a
// poller that outlived its test, two pollers whose lives cross) goes to an
// extra row under its lane's.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "harness/timeline/model.hpp"

namespace harness {

struct TimelineRow {
    std::optional<std::size_t> lane;  // empty: tool runs and pauses outside any test's thread
    std::size_t extra = 0;            // 0: the lane's own row; 1, 2...: its extra rows
    std::size_t levels = 0;           // how deep tool runs nest on the row

    // "thread 2", "thread 2 (overlapping runs)", "other threads".
    std::string name() const;
};

struct TimelinePlace {
    std::size_t row = 0;
    std::size_t level = 0;  // 0: outermost tool run on its row
};

struct TimelineLayout {
    // Each lane's row followed by its extra rows, in lane order; then the
    // rows of what happened outside the tests' threads.
    std::vector<TimelineRow> rows;
    std::vector<std::size_t> test_row;     // by test
    std::vector<TimelinePlace> run_place;  // by tool run
    std::vector<std::size_t> pause_row;    // by pause
    std::vector<std::size_t> warning_row;  // by warning
};

TimelineLayout lay_out(const Timeline& timeline);

}  // namespace harness
