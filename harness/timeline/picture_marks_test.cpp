// The picture's title, the shades of neighbouring bars, and which tool runs
// are outlined as faults.
#include "harness/timeline/picture_marks.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "harness/timeline/timeline_testing.hpp"
#include "process/exit_status.hpp"
#include "test_support/case_label.hpp"

namespace harness {
namespace {

using test_support::PrintTo;
using timeline_testing::at;

// Takes the test's own name before the displayed one, the reverse of their order in TimelineTest.
// The failure message and location stay empty.
TimelineTest test_named(std::string test, std::string name, std::size_t lane, long start_ms,
                        long end_ms, TimelineResult result = TimelineResult::ok) {
    return TimelineTest{std::move(name), std::move(test), lane, at(start_ms),
                        at(end_ms),      result,          {},   {}};
}

struct TitleCase {
    std::string label;
    std::vector<std::string> bars;  // each bar's test
    std::size_t threads = 1;
    std::string title;
};

class PictureTitle : public ::testing::TestWithParam<TitleCase> {};

TEST_P(PictureTitle, CountsRunsAndTestsApart) {
    const TitleCase& c = GetParam();
    Timeline timeline;
    timeline.concurrency = c.threads;
    for (const std::string& test : c.bars) {
        // The bars may all share one lane and one moment, since the title depends only on the
        // tests' own names and the thread count.
        timeline.tests.push_back(test_named(test, test + " (some repetition)", 0, 0, 1));
    }
    EXPECT_EQ(picture_title(timeline), c.title);
}

// Five bars of two tests differ in count, so the title names both runs and tests. With nothing run
// both counts are 0, so the runs are left out, and 0 takes the plural as every count but 1 does.
INSTANTIATE_TEST_SUITE_P(
    Cases, PictureTitle,
    ::testing::Values(
        TitleCase{"each_test_once", {"a", "b", "c"}, 2, "native_rook: 3 tests on 2 threads"},
        TitleCase{"one_test", {"a"}, 1, "native_rook: 1 test on 1 thread"},
        TitleCase{"repeated_and_retried",
                  {"a", "b", "a", "b", "a"},
                  2,
                  "native_rook: 5 runs of 2 tests on 2 threads"},
        TitleCase{"one_test_twice", {"a", "a"}, 1, "native_rook: 2 runs of 1 test on 1 thread"},
        TitleCase{"nothing_ran", {}, 1, "native_rook: 0 tests on 1 thread"}),
    test_support::CaseLabel());

TEST(TestShades, NeighbouringBarsOfOneResultDifferAndTheirTextStaysReadable) {
    for (const TimelineResult result :
         {TimelineResult::ok, TimelineResult::failed, TimelineResult::interrupted}) {
        const TestShade first = test_shade(result, 0);
        const TestShade second = test_shade(result, 1);
        EXPECT_NE(first.fill, second.fill);
        EXPECT_NE(first.text, second.text) << "white text on the lighter shade is hard to read";
        // Positions 2 and 3 repeat the shades of 0 and 1, as only whether the position is odd
        // matters.
        EXPECT_EQ(test_shade(result, 2).fill, first.fill);
        EXPECT_EQ(test_shade(result, 3).fill, second.fill);
    }
    // The results stay apart in either shade.
    EXPECT_NE(test_shade(TimelineResult::ok, 1).fill, test_shade(TimelineResult::failed, 0).fill);
    EXPECT_NE(test_shade(TimelineResult::ok, 0).fill, test_shade(TimelineResult::failed, 1).fill);
}

// A POSIX wait status, as Linux lays it out, holds the exit code in its second byte, so exited(1)
// passes 256. The low bits hold a terminating signal, which is why the killed poller's case passes
// a plain 9.
process::ExitStatus exited(int code) { return process::ExitStatus(code << 8); }

struct OutlineCase {
    std::string label;
    std::optional<TimelineResult> test;  // empty: outside every test
    std::optional<process::ExitStatus> status;
    bool cut = false;
    RunOutline outline = RunOutline::none;
};

}  // namespace

// Stands outside the unnamed namespace because GoogleTest finds it by argument-dependent lookup in
// the namespace of RunOutline; inside, it would be missed and failures would print raw bytes.
void PrintTo(RunOutline outline, std::ostream* out) {
    *out << (outline == RunOutline::none ? "none" : outline == RunOutline::fault ? "fault" : "cut");
}

namespace {

class RunOutlines : public ::testing::TestWithParam<OutlineCase> {};

TEST_P(RunOutlines, AFaultOnlyWhereNoPassingTestAcceptedIt) {
    const OutlineCase& c = GetParam();
    TimelineToolRun run;
    run.status = c.status;
    run.error = c.status ? "" : "cannot start";
    run.cut = c.cut;
    // Holds the test for as long as run_outline uses the pointer to it; left empty, it becomes the
    // null pointer that stands for a run outside every test.
    std::optional<TimelineTest> test;
    if (c.test) {
        test = test_named("t", "t", 0, 0, 10, *c.test);
    }
    EXPECT_EQ(run_outline(run, test ? &*test : nullptr), c.outline);
}

// The first three cases rely on the defaults, not cut and no outline. Exit 1 appears under a
// passed, a failed and an interrupted test, and only the passed one excuses it. The last case has
// no status either, yet gives `cut` rather than `fault`, which pins the order of the checks.
INSTANTIATE_TEST_SUITE_P(
    Cases, RunOutlines,
    ::testing::Values(
        OutlineCase{"exit_1_that_its_passing_test_expects", TimelineResult::ok, exited(1)},
        OutlineCase{"poller_its_passing_test_killed", TimelineResult::ok, process::ExitStatus(9)},
        OutlineCase{"exit_0_in_a_failed_test", TimelineResult::failed, exited(0)},
        OutlineCase{"exit_1_in_a_failed_test", TimelineResult::failed, exited(1), false,
                    RunOutline::fault},
        OutlineCase{"never_started_in_a_failed_test", TimelineResult::failed, std::nullopt, false,
                    RunOutline::fault},
        OutlineCase{"exit_2_outside_every_test", std::nullopt, exited(2), false, RunOutline::fault},
        OutlineCase{"exit_1_in_an_interrupted_test", TimelineResult::interrupted, exited(1), false,
                    RunOutline::fault},
        OutlineCase{"still_running_at_the_interrupt", TimelineResult::interrupted, std::nullopt,
                    true, RunOutline::cut}),
    test_support::CaseLabel());

TEST(TestsOfRuns, EachRunBelongsToTheTestOfItsLaneDuringWhichItStarted) {
    Timeline timeline;
    // The first two tests share lane 0 and meet at 100, while the third overlaps both on lane 1,
    // so time alone cannot tell which test a run belongs to.
    timeline.tests = {test_named("a", "a", 0, 0, 100), test_named("b", "b", 0, 100, 200),
                      test_named("c", "c", 1, 50, 150)};
    // tests_of_runs reads only the lane and the start; the end is set so that one run can outlive
    // its test.
    const auto run = [](std::optional<std::size_t> lane, long start_ms, long end_ms) {
        TimelineToolRun tool;
        tool.lane = lane;
        tool.start = at(start_ms);
        tool.end = at(end_ms);
        return tool;
    };
    timeline.runs = {run(0, 110, 120),  // in b
                     run(0, 10, 150),   // started in a, outlived it
                     run(1, 60, 70),    // in c
                     run(1, 160, 170),  // after c
                     run(2, 10, 20),    // on a lane without tests
                     run(std::nullopt, 10, 20)};
    // The run at 110 comes after both starts on lane 0, 0 and 100, so it gets the later test,
    // index 1. The run at 60 gets 2, its test's place in `timeline.tests`, not 0, its place on
    // lane 1. The run at 160 finds a test that ended at 150, so it gets none.
    EXPECT_EQ(tests_of_runs(timeline), (std::vector<std::optional<std::size_t>>{
                                           1, 0, 2, std::nullopt, std::nullopt, std::nullopt}));
}

}  // namespace
}  // namespace harness
