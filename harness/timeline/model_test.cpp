// From recorded events to the runs and pauses of a timeline: what is still
// going on at the end ends there and is marked cut.
#include "harness/timeline/model.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <vector>

#include "harness/timeline/recorder.hpp"
#include "harness/timeline/timeline_testing.hpp"
#include "process/exit_status.hpp"

namespace harness {
namespace {

using namespace std::chrono_literals;
using timeline_testing::at;

TEST(TimelineEvents, WhatIsStillGoingOnAtTheEndEndsThereAndIsMarkedCut) {
    Timeline timeline;
    timeline.start = at(0);
    timeline.end = at(100);
    const std::vector<std::vector<RecordedEvent>> threads = {
        {RecordedRunStart{1, 0, 11, true, "/bin/poll", "poll", at(10)},
         RecordedPause{0, true, 5ms, at(20)}, RecordedPause{0, false, 5ms, at(25)},
         RecordedRunStart{2, 0, 12, false, "/bin/send", "send", at(30)},
         RecordedPause{0, true, 1000ms, at(40)},
         RecordedRunStart{3, 0, 13, false, "/bin/late", "late", at(150)}},
        // Ends recorded on other threads: one in time, one after the end,
        // one of a run that nothing started.
        {RecordedRunEnd{2, process::ExitStatus(0), {}, 1, 2, at(35)},
         RecordedRunEnd{1, process::ExitStatus(0), {}, std::nullopt, std::nullopt, at(180)},
         RecordedRunEnd{9, process::ExitStatus(0), {}, 0, 0, at(50)}},
    };
    add_recorded_events(timeline, threads);

    ASSERT_EQ(timeline.runs.size(), 2U);  // the late start is left out
    EXPECT_EQ(timeline.runs[0].name, "poll");
    EXPECT_TRUE(timeline.runs[0].cut);
    EXPECT_EQ(timeline.runs[0].end, at(100));
    EXPECT_EQ(timeline.runs[0].status, std::nullopt);
    EXPECT_EQ(timeline.runs[1].name, "send");
    EXPECT_FALSE(timeline.runs[1].cut);
    EXPECT_EQ(timeline.runs[1].end, at(35));
    EXPECT_EQ(timeline.runs[1].stderr_bytes, 2U);

    ASSERT_EQ(timeline.pauses.size(), 2U);
    EXPECT_FALSE(timeline.pauses[0].cut);
    EXPECT_EQ(timeline.pauses[0].end, at(25));
    EXPECT_TRUE(timeline.pauses[1].cut);
    EXPECT_EQ(timeline.pauses[1].end, at(100));
}

}  // namespace
}  // namespace harness
