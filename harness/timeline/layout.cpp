#include "harness/timeline/layout.hpp"

#include <algorithm>
#include <map>
#include <numeric>
#include <utility>

namespace harness {
namespace {

struct Span {
    RunClock::time_point start;
    RunClock::time_point end;

    bool holds(const Span& other) const { return start <= other.start && other.end <= end; }
    bool apart_from(const Span& other) const { return end <= other.start || other.end <= start; }
};

// The tool runs placed on one row so far.
struct RowRuns {
    std::vector<Span> spans;

    bool fits(const Span& span) const {
        return std::all_of(spans.begin(), spans.end(), [&](const Span& placed) {
            return placed.apart_from(span) || placed.holds(span) || span.holds(placed);
        });
    }
    // The number of placed runs that hold `span`.
    std::size_t depth_of(const Span& span) const {
        return static_cast<std::size_t>(std::count_if(
            spans.begin(), spans.end(), [&](const Span& placed) { return placed.holds(span); }));
    }
};

// Rows are keyed by (lane, extra); the key of no lane sorts after every lane.
using Key = std::pair<std::size_t, std::size_t>;
constexpr std::size_t kNoLane = static_cast<std::size_t>(-1);

std::size_t key_lane(std::optional<std::size_t> lane) { return lane.value_or(kNoLane); }

}  // namespace

std::string TimelineRow::name() const {
    if (!lane) {
        return extra == 0 ? "other threads" : "other threads (overlapping runs)";
    }
    const std::string thread = "thread " + std::to_string(*lane + 1);
    return extra == 0 ? thread : thread + " (overlapping runs)";
}

TimelineLayout lay_out(const Timeline& timeline) {
    std::map<Key, RowRuns> rows;
    for (std::size_t lane = 0; lane < timeline.concurrency; ++lane) {
        rows[{lane, 0}];
    }
    std::map<std::size_t, std::vector<Span>> tests_of_lane;
    for (const TimelineTest& test : timeline.tests) {
        rows[{test.lane, 0}];
        tests_of_lane[test.lane].push_back(Span{test.start, test.end});
    }

    // Outer runs first, so that each run finds those that hold it placed.
    std::vector<std::size_t> order(timeline.runs.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        const TimelineToolRun& x = timeline.runs[a];
        const TimelineToolRun& y = timeline.runs[b];
        return x.start != y.start ? x.start < y.start : x.end > y.end;
    });
    std::vector<std::pair<Key, std::size_t>> placed(timeline.runs.size());  // row key, level
    for (const std::size_t index : order) {
        const TimelineToolRun& run = timeline.runs[index];
        const Span span{run.start, run.end};
        const std::size_t lane = key_lane(run.lane);
        // On a lane's own row a run must lie inside one of its tests.
        const auto& tests = tests_of_lane[lane];
        const bool inside_a_test =
            lane == kNoLane || std::any_of(tests.begin(), tests.end(),
                                           [&](const Span& test) { return test.holds(span); });
        for (std::size_t extra = inside_a_test ? 0 : 1;; ++extra) {
            RowRuns& row = rows[{lane, extra}];
            if (!row.fits(span)) {
                continue;
            }
            placed[index] = {{lane, extra}, row.depth_of(span)};
            row.spans.push_back(span);
            break;
        }
    }

    TimelineLayout layout;
    std::map<Key, std::size_t> row_index;
    for (const auto& [key, runs] : rows) {
        row_index[key] = layout.rows.size();
        TimelineRow row;
        if (key.first != kNoLane) {
            row.lane = key.first;
        }
        row.extra = key.second;
        layout.rows.push_back(row);
    }
    for (const TimelineTest& test : timeline.tests) {
        layout.test_row.push_back(row_index.at({test.lane, 0}));
    }
    for (const auto& [key, level] : placed) {
        const std::size_t row = row_index.at(key);
        layout.run_place.push_back(TimelinePlace{row, level});
        layout.rows[row].levels = std::max(layout.rows[row].levels, level + 1);
    }
    for (const TimelinePause& pause : timeline.pauses) {
        const Key key{key_lane(pause.lane), 0};
        if (!row_index.contains(key)) {
            // A pause outside any test's thread on a timeline without such
            // tool runs: its row is added last, where it sorts.
            row_index[key] = layout.rows.size();
            layout.rows.push_back(TimelineRow{pause.lane, 0, 0});
        }
        layout.pause_row.push_back(row_index.at(key));
    }
    for (const TimelineWarning& warning : timeline.warnings) {
        layout.warning_row.push_back(row_index.at({warning.lane, 0}));
    }
    return layout;
}

}  // namespace harness
