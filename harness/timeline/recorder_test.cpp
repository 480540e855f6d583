// What the recorder hears of a real run: a poller released by its test's
// thread and reaped by another still lands on its test's lane.
#include "harness/timeline/recorder.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <variant>

#include "harness/core/test_context.hpp"
#include "harness/timeline/layout.hpp"
#include "harness/timeline/model.hpp"
#include "process/command.hpp"
#include "process/run_observer.hpp"

namespace harness {
namespace {

using namespace std::chrono_literals;

// A poller that a test's thread spawned and released is reaped by another
// thread; its end must still find its start, and so its test's lane.
class RecordedPoller : public ::testing::Test {
protected:
    // Spawns a child that lives `life` on a thread in `lane`, releases it
    // there, and waits until its reaper has recorded its end.
    void spawn_and_release(std::size_t lane, const std::string& life) {
        started_ = RunClock::now();
        std::thread test_thread([&] {
            const LaneOfThread in_lane(lane);
            {
                const PauseMark mark(1ms);
                std::this_thread::sleep_for(1ms);
            }
            auto child = process::Command("/bin/sh").args({"-c", "sleep " + life}).spawn();
            ASSERT_TRUE(child.ok()) << child.error().message();
        });
        test_thread.join();
        // Nothing signals the record of the end: it is looked for until it is there.
        const auto give_up = RunClock::now() + 60s;
        while (!reaped() && RunClock::now() < give_up) {
            std::this_thread::sleep_for(5ms);
        }
        ASSERT_TRUE(reaped()) << "the released child's end was not recorded within 60 s";
    }

    bool reaped() const {
        for (const auto& events : recorder_.events()) {
            for (const RecordedEvent& event : events) {
                if (std::holds_alternative<RecordedRunEnd>(event)) {
                    return true;
                }
            }
        }
        return false;
    }

    Timeline timeline_with_test(RunClock::time_point test_end) const {
        Timeline timeline;
        timeline.start = started_;
        timeline.end = RunClock::now();
        timeline.concurrency = 2;
        timeline.tests.push_back(TimelineTest{
            "poller_test", "poller_test", 1, started_, test_end, TimelineResult::ok, {}, {}});
        add_recorded_events(timeline, recorder_.events());
        return timeline;
    }

    TimelineRecorder recorder_;
    process::ToolRunObservation runs_ = process::observe_tool_runs(recorder_).value();
    PauseObservation pauses_ = observe_pauses(recorder_).value();
    RunClock::time_point started_;
};

TEST_F(RecordedPoller, ReapedOnAnotherThreadItNestsInItsTestOnItsLane) {
    spawn_and_release(1, "0.2");
    const Timeline timeline = timeline_with_test(RunClock::now());
    ASSERT_EQ(timeline.runs.size(), 1U);
    const TimelineToolRun& poller = timeline.runs[0];
    EXPECT_EQ(poller.lane, 1U);
    EXPECT_TRUE(poller.background);
    EXPECT_FALSE(poller.cut);
    ASSERT_TRUE(poller.status.has_value());
    EXPECT_TRUE(poller.status->success());
    EXPECT_GE(poller.end - poller.start, 150ms);  // from its start to its reaping
    ASSERT_EQ(timeline.pauses.size(), 1U);
    EXPECT_EQ(timeline.pauses[0].lane, 1U);
    EXPECT_EQ(timeline.pauses[0].planned, 1ms);

    const TimelineLayout layout = lay_out(timeline);
    EXPECT_EQ(layout.run_place[0].row, layout.test_row[0]);
    EXPECT_EQ(layout.rows[layout.run_place[0].row].name(), "thread 2");
    EXPECT_EQ(layout.rows[layout.pause_row[0]].name(), "thread 2");
}

TEST_F(RecordedPoller, OutlivingItsTestItGoesToTheLanesExtraRow) {
    spawn_and_release(1, "0.1");
    // The test ends just after the child's recorded start, which the child's
    // 0.1 s of life outlast however slowly it was started.
    const Timeline recorded = timeline_with_test(RunClock::now());
    ASSERT_EQ(recorded.runs.size(), 1U);
    const Timeline timeline = timeline_with_test(recorded.runs[0].start + 1ms);
    ASSERT_EQ(timeline.runs.size(), 1U);
    ASSERT_GT(timeline.runs[0].end, timeline.runs[0].start + 1ms);
    const TimelineLayout layout = lay_out(timeline);
    EXPECT_EQ(layout.rows[layout.run_place[0].row].name(), "thread 2 (overlapping runs)");
}

}  // namespace
}  // namespace harness
