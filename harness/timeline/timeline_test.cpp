// The timeline of a run: where its parts are placed, how recorded events
// become runs and pauses, and what --timeline writes.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "harness/failure.hpp"
#include "harness/run/test_context.hpp"
#include "harness/timeline/layout.hpp"
#include "harness/timeline/model.hpp"
#include "harness/timeline/recorder.hpp"
#include "harness/timeline/timeline_report.hpp"
#include "process/command.hpp"
#include "process/run_observer.hpp"
#include "process/temp_dir.hpp"
#include "testing/case_label.hpp"
#include "testing/fake_console.hpp"
#include "testing/file_text.hpp"
#include "testing/harness_run.hpp"

namespace harness {
namespace {

using test_support::PrintTo;

using test_support::read_file;

using namespace std::chrono_literals;

// A fixed origin in place of the current time, so that the expected times below are exact.
const RunClock::time_point kT0{};

RunClock::time_point at(long ms) { return kT0 + std::chrono::milliseconds(ms); }

// ---- Where tests, runs and pauses go --------------------------------------

struct Interval {
    // Empty for a run on a thread that belongs to no lane; lanes count from 0, while row names
    // count from 1.
    std::optional<std::size_t> lane;
    long start_ms = 0;
    long end_ms = 0;
};

struct LayoutCase {
    std::string label;
    std::vector<Interval> tests;  // all with a lane
    std::vector<Interval> runs;
    // The level is the depth among the runs on that row: 0 for a run directly inside its test, 1
    // for a run inside that one.
    std::vector<std::string> run_places;  // by run: "<row name>/<level>"
    std::vector<std::string> rows;
};

class Layout : public ::testing::TestWithParam<LayoutCase> {};

// Builds a timeline from the case's intervals, lays it out and compares each run's place, in the
// order of the runs, and then the full list of rows from top to bottom.
TEST_P(Layout, PlacesEachRunOnARowWhereEveryEventNests) {
    const LayoutCase& c = GetParam();
    Timeline timeline;
    timeline.start = at(0);
    timeline.end = at(1000);
    // Two lanes give the rows "thread 1" and "thread 2" in every case, also where no test ran on
    // one of them.
    timeline.concurrency = 2;
    for (const Interval& test : c.tests) {
        timeline.tests.push_back(TimelineTest{
            "t", *test.lane, at(test.start_ms), at(test.end_ms), TimelineResult::ok, {}, {}});
    }
    for (const Interval& run : c.runs) {
        TimelineToolRun tool;
        tool.lane = run.lane;
        tool.start = at(run.start_ms);
        tool.end = at(run.end_ms);
        timeline.runs.push_back(tool);
    }
    const TimelineLayout layout = lay_out(timeline);
    std::vector<std::string> places;
    for (const TimelinePlace& place : layout.run_place) {
        places.push_back(layout.rows[place.row].name() + "/" + std::to_string(place.level));
    }
    EXPECT_EQ(places, c.run_places);
    std::vector<std::string> rows;
    for (const TimelineRow& row : layout.rows) {
        rows.push_back(row.name());
    }
    EXPECT_EQ(rows, c.rows);
    // However the runs overlap, the tests themselves stay on their lanes' main rows, whose extra
    // is 0.
    for (const std::size_t row : layout.test_row) {
        EXPECT_EQ(layout.rows[row].extra, 0U);
    }
}

// In the first case 20-30 and 30-40 both lie in 10-90 and share level 1, since touching at 30 is
// no overlap. Equal bounds also nest. The poller 10-150 crosses its test's end at 100 and moves to
// the extra row, while 120-130 fits the second test and stays. Of the crossing runs, 40-90 cuts
// across 10-60 and has to move; 45-50 lies inside both and stays on the main row at level 1. A run
// on a lane but outside its tests, 200-210, takes the extra row; one without a lane goes to "other
// threads", the last row.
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

// ---- From recorded events to runs and pauses -------------------------------

TEST(TimelineEvents, WhatIsStillGoingOnAtTheEndEndsThereAndIsMarkedCut) {
    // The end at 100 ms is the cut: events are recorded on both sides of it below.
    Timeline timeline;
    timeline.start = at(0);
    timeline.end = at(100);
    // One inner list per recording thread. The first number of a run's start and end is what pairs
    // them, across lists: run 2 starts in the first list and ends in the second.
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

    // Run 3 starts at 150, after the end at 100, and run 9 has an end but no start, so of four
    // numbers only 1 and 2 become runs.
    ASSERT_EQ(timeline.runs.size(), 2U);  // the late start is left out
    EXPECT_EQ(timeline.runs[0].name, "poll");
    // The end of run 1 was recorded at 180, past the timeline's end, so the run is closed at 100
    // and the recorded status is not taken over.
    EXPECT_TRUE(timeline.runs[0].cut);
    EXPECT_EQ(timeline.runs[0].end, at(100));
    EXPECT_EQ(timeline.runs[0].status, std::nullopt);
    EXPECT_EQ(timeline.runs[1].name, "send");
    EXPECT_FALSE(timeline.runs[1].cut);
    EXPECT_EQ(timeline.runs[1].end, at(35));
    // The byte count comes from the end event, so it shows that the whole event was matched to run
    // 2 and not just its time.
    EXPECT_EQ(timeline.runs[1].stderr_bytes, 2U);

    // The first pause has both its marks, at 20 and 25. The second opens at 40 with 1000 ms
    // planned and no closing mark, so it stops at 100 and not at 1040.
    ASSERT_EQ(timeline.pauses.size(), 2U);
    EXPECT_FALSE(timeline.pauses[0].cut);
    EXPECT_EQ(timeline.pauses[0].end, at(25));
    EXPECT_TRUE(timeline.pauses[1].cut);
    EXPECT_EQ(timeline.pauses[1].end, at(100));
}

// A poller that a test's thread spawned and released is reaped by another
// thread; its end must still find its start, and so its test's lane.
class RecordedPoller : public ::testing::Test {
protected:
    // Spawns a child that lives `life` on a thread in `lane`, releases it
    // there, and waits until its reaper has recorded its end.
    void spawn_and_release(std::size_t lane, const std::string& life) {
        // Taken before the thread exists, so a test bar that begins here covers the start of
        // everything the thread records.
        started_ = RunClock::now();
        std::thread test_thread([&] {
            // Declared first in the thread, so the lane holds for the pause as well as for the
            // spawn.
            const LaneOfThread in_lane(lane);
            {
                // The inner block ends the mark before the child is spawned, so the pause and the
                // run do not overlap.
                const PauseMark mark(1ms);
                std::this_thread::sleep_for(1ms);
            }
            // Nothing waits for the child here; the handle goes out of scope at the end of the
            // lambda, which is what releases it while it may still be sleeping.
            auto child = process::Command("/bin/sh").args({"-c", "sleep " + life}).spawn();
            ASSERT_TRUE(child.ok()) << child.error().message();
        });
        // Joining before the wait means the spawning thread is gone while the end is looked for.
        // The reaper has to be another thread if the child outlives this one.
        test_thread.join();
        // Nothing signals the record of the end: it is looked for until it is there.
        const auto give_up = RunClock::now() + 60s;
        // Asks every 5 ms and gives up after 60 s, so an end that is never recorded fails the test
        // and does not hang it.
        while (!reaped() && RunClock::now() < give_up) {
            std::this_thread::sleep_for(5ms);
        }
        // Looks once more after the loop, so an end recorded during the last sleep still counts.
        ASSERT_TRUE(reaped()) << "the released child's end was not recorded within 60 s";
    }

    // Searches the events of every thread, as the end is not recorded on the spawning one. Any end
    // will do, because the fixture spawns a single child in each test.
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

    // Builds a timeline with one test on lane 1, from started_ to `test_end`, and the recorded
    // events added. Call it after spawn_and_release(), which sets started_. It only reads the
    // recorder, so one recording can be viewed with different test ends.
    Timeline timeline_with_test(RunClock::time_point test_end) const {
        Timeline timeline;
        timeline.start = started_;
        timeline.end = RunClock::now();
        timeline.concurrency = 2;
        timeline.tests.push_back(
            TimelineTest{"poller_test", 1, started_, test_end, TimelineResult::ok, {}, {}});
        // Comes after timeline.end is set, since that decides what is cut; the child's end is
        // already recorded by then, so its run is whole.
        add_recorded_events(timeline, recorder_.events());
        return timeline;
    }

    // Declared before the two observations, which are installed on it: members are destroyed in
    // reverse order, so both observations go before the recorder does.
    TimelineRecorder recorder_;
    process::RunObservation runs_ = process::RunObservation::install(recorder_).value();
    PauseObservation pauses_ = PauseObservation::install(recorder_).value();
    RunClock::time_point started_;
};

// The test's end is taken after the child's end was recorded, so the run lies wholly inside the
// test's bar and has to share its row.
TEST_F(RecordedPoller, ReapedOnAnotherThreadItNestsInItsTestOnItsLane) {
    spawn_and_release(1, "0.2");
    const Timeline timeline = timeline_with_test(RunClock::now());
    ASSERT_EQ(timeline.runs.size(), 1U);
    const TimelineToolRun& poller = timeline.runs[0];
    // The lane is the one the spawning thread had, although the end was recorded elsewhere.
    EXPECT_EQ(poller.lane, 1U);
    EXPECT_TRUE(poller.background);
    EXPECT_FALSE(poller.cut);
    ASSERT_TRUE(poller.status.has_value());
    EXPECT_TRUE(poller.status->success());
    // The child sleeps 200 ms, so 150 ms leaves room below that while still ruling out a run that
    // ended when it was released.
    EXPECT_GE(poller.end - poller.start, 150ms);  // from its start to its reaping
    ASSERT_EQ(timeline.pauses.size(), 1U);
    EXPECT_EQ(timeline.pauses[0].lane, 1U);
    EXPECT_EQ(timeline.pauses[0].planned, 1ms);

    const TimelineLayout layout = lay_out(timeline);
    EXPECT_EQ(layout.run_place[0].row, layout.test_row[0]);
    // Lane 1 is the second lane, hence "thread 2".
    EXPECT_EQ(layout.rows[layout.run_place[0].row].name(), "thread 2");
    // The pause was made on the same thread as the spawn, so it is drawn on the same main row.
    EXPECT_EQ(layout.rows[layout.pause_row[0]].name(), "thread 2");
}

TEST_F(RecordedPoller, OutlivingItsTestItGoesToTheLanesExtraRow) {
    spawn_and_release(1, "0.1");
    // The test ends just after the child's recorded start, which the child's
    // 0.1 s of life outlast however slowly it was started.
    const Timeline recorded = timeline_with_test(RunClock::now());
    // This first timeline serves to learn when the child started; the size is asserted before
    // runs[0] is read.
    ASSERT_EQ(recorded.runs.size(), 1U);
    // The same recording again, with the test now ending 1 ms after the child's start, so the run
    // begins inside the test and ends outside it.
    const Timeline timeline = timeline_with_test(recorded.runs[0].start + 1ms);
    ASSERT_EQ(timeline.runs.size(), 1U);
    // Makes sure of the premise: if the run did not cross the test's end, the row checked below
    // would prove nothing.
    ASSERT_GT(timeline.runs[0].end, timeline.runs[0].start + 1ms);
    const TimelineLayout layout = lay_out(timeline);
    EXPECT_EQ(layout.rows[layout.run_place[0].row].name(), "thread 2 (overlapping runs)");
}

// ---- --timeline --------------------------------------------------------------

class TimelineFiles : public ::testing::Test {
protected:
    void SetUp() override {
        auto created = process::TempDir::create();
        // Stops the set-up before value() is taken from a failed result; the test body is then not
        // run, so path() does not meet an empty dir_.
        ASSERT_TRUE(created.ok()) << created.error().message();
        dir_.emplace(std::move(created).value());
    }
    std::filesystem::path path(const std::string& name) const { return dir_->path() / name; }

private:
    // Optional because the folder is made in SetUp(), not in the constructor. Each test has its
    // own fixture object and so its own folder.
    std::optional<process::TempDir> dir_;
};

TEST_F(TimelineFiles, ARunWritesItsTestsAndPausesOnTheirLanesAndKeepsItsReport) {
    static const TestDesc tests[] = {
        {"a_pauses",
         [] {
             // The planned 20 ms is the figure looked for in the trace as "planned_ms":20; the
             // mark does not sleep, so the pause itself follows.
             const PauseMark mark(20ms);
             std::this_thread::sleep_for(20ms);
         }},
        {"b_fails", [] { harness::fail("b \"went\" <wrong>\nsecond line"); }}};
    test_support::FakeConsole console;
    console.variables["NATIVE_ROOK_UNSTABLE"] = "1";
    const std::string trace = path("run.trace.json").string();
    const auto run = test_support::run_harness(
        {"-Zunstable-options", "--test-threads", "1", "--timeline", trace}, tests, console);
    // b_fails is meant to fail, so 101 is the expected status here, and the empty error output
    // shows that writing the timeline went well.
    EXPECT_EQ(run.status, 101);
    EXPECT_EQ(run.err, "");
    test_support::FakeConsole plain_console;
    const auto plain = test_support::run_harness({"--test-threads", "1"}, tests, plain_console);
    // The same report, but for the thread id and the time.
    const auto without_time = [](const std::string& out) {
        // Two runs differ in the thread id and the elapsed time. "(4711) failed at" becomes
        // "(ID)", and the text is cut at the last "finished in", so everything before that has to
        // match exactly.
        static const std::regex thread_id(R"(\(\d+\) failed at)");
        return std::regex_replace(out.substr(0, out.rfind("finished in")), thread_id, "(ID)");
    };
    EXPECT_EQ(without_time(run.out), without_time(plain.out));

    const std::string text = read_file(trace);
    EXPECT_TRUE(text.starts_with("{\"traceEvents\":[")) << text;
    EXPECT_NE(text.find("\"name\":\"a_pauses\",\"cat\":\"test\",\"ph\":\"X\""), std::string::npos);
    EXPECT_NE(text.find("\"name\":\"pause start\",\"cat\":\"pause\",\"ph\":\"i\""),
              std::string::npos);
    // With a single test thread the pause can only be on the first lane, which the trace numbers
    // 1.
    EXPECT_NE(text.find("\"tid\":1,\"s\":\"t\",\"args\":{\"pause\":0,\"planned_ms\":20}"),
              std::string::npos)
        << text;
    // Only the first line of the failure is shown. JSON needs the quotes escaped but not the angle
    // brackets; the picture, checked below, needs both turned into entities.
    EXPECT_NE(text.find("\"result\":\"failed\",\"failure\":\"b \\\"went\\\" <wrong>\""),
              std::string::npos)
        << text;
    const std::string picture = read_file(path("run.trace.svg"));
    EXPECT_TRUE(picture.ends_with("</svg>\n"));
    EXPECT_NE(picture.find(">b_fails</text>"), std::string::npos);
    EXPECT_NE(picture.find("b &quot;went&quot; &lt;wrong&gt;"), std::string::npos);
}

// The console of the run below, for its test body.
const test_support::FakeConsole* warned_console = nullptr;

TEST_F(TimelineFiles, TheLongTestWarningIsAnInstantOnTheTestsLane) {
    // b_long runs until the harness has warned about it, however long the
    // harness takes to notice on a busy machine.
    static const TestDesc tests[] = {
        {"a_quick", [] {}},
        {"b_long", [] {
             // Returns as soon as the warning is printed; the 60 s limit turns a missing warning
             // into a failure with a reason.
             if (!warned_console->wait_for_out("test b_long has been running for over", 60s)) {
                 harness::fail("no warning about b_long within 60 s");
             }
         }}};
    test_support::FakeConsole console;
    // Has to be set before the run starts, as b_long reads it from its own thread. The console
    // outlives the run, so the pointer holds throughout.
    warned_console = &console;
    console.variables["NATIVE_ROOK_UNSTABLE"] = "1";
    CoordinatorConfig config;
    // A threshold of 50 ms comes out as 0 in whole seconds, which is why both the report and the
    // trace say "over 0".
    config.long_running_after = 50ms;
    const std::string trace = path("long.json").string();
    const auto run = test_support::run_harness(
        {"-Zunstable-options", "--test-threads", "2", "--timeline", trace}, tests, console, config);
    ASSERT_EQ(run.status, 0) << run.err;
    ASSERT_NE(run.out.find("test b_long has been running for over 0 seconds"), std::string::npos)
        << run.out;
    const std::string text = read_file(trace);
    const auto b_long = text.find(R"({"name":"b_long","cat":"test","ph":"X")");
    ASSERT_NE(b_long, std::string::npos) << text;
    // Takes the six characters of "tid": and one digit, enough for two lanes. It is read from the
    // trace because either thread may have picked up b_long.
    const std::string tid = text.substr(text.find(R"("tid":)", b_long), 7);  // one digit
    EXPECT_NE(text.find(R"({"name":"running for over 0 s","cat":"warning","ph":"i")"),
              std::string::npos)
        << text;
    // Joining b_long's own tid to the warning's arguments shows that the warning lies on the same
    // lane as the test's bar.
    EXPECT_NE(text.find(tid + R"(,"s":"t","args":{"test":"b_long"}})"), std::string::npos) << text;
}

TEST_F(TimelineFiles, APathThatCannotHoldBothFilesIsRefusedBeforeAnyTest) {
    struct Case {
        std::filesystem::path trace;
        std::string message;
    };
    // The folder is never made, so the path fails for want of a parent and not because of the
    // file's name.
    const std::filesystem::path missing = path("no-such-dir") / "run.json";
    const Case cases[] = {
        {path("run.svg"), "the timeline's trace and its picture would both be written to '" +
                              path("run.svg").string() +
                              "': give the trace a name that does not end in .svg"},
        {missing,
         "cannot write the timeline to '" + missing.string() + "': No such file or directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.trace);
        // open() is called directly, without a run, so the refusal is shown to need no test to
        // have started.
        const auto opened = TimelineReport::open(c.trace);
        // Ends the test if a path was accepted, since error() is read on the next line.
        ASSERT_FALSE(opened.ok());
        EXPECT_EQ(opened.error().message(), c.message);
    }
    {
        auto first = TimelineReport::open(path("first.json"));
        ASSERT_TRUE(first.ok()) << first.error().message();
        const auto second = TimelineReport::open(path("second.json"));
        ASSERT_FALSE(second.ok());
        EXPECT_EQ(second.error().message(),
                  "cannot record a timeline to '" + path("second.json").string() +
                      "': another timeline is being recorded in this program");
    }
    EXPECT_TRUE(TimelineReport::open(path("third.json")).ok());
    // A name without an extension gains .svg, and of two extensions only the last is replaced.
    EXPECT_EQ(TimelineReport::picture_path("out/run"), "out/run.svg");
    EXPECT_EQ(TimelineReport::picture_path("out/run.trace.json"), "out/run.trace.svg");
}

}  // namespace
}  // namespace harness
