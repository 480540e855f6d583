#include "stress/load.hpp"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <future>
#include <span>
#include <string>
#include <vector>

#include "stress/census.hpp"
#include "stress/line_count.hpp"
#include "test_support/harness_run.hpp"

namespace stress {
namespace {

using namespace std::chrono_literals;
using test_support::run_harness;

// Runs the harness. Should the run stall (a pipe end held by the wrong child
// keeps a reader from its end of stream), every child alive is killed after
// `patience`, and again each moment until the run ends, since the stalled tests
// go on starting children; the tests then fail and the run reports instead of
// hanging. `stalled` then names the children killed.
test_support::HarnessRun run_with_watchdog(const std::vector<std::string>& args,
                                           std::span<const harness::TestDesc> registry,
                                           std::chrono::seconds patience, std::string& stalled) {
    auto run = std::async(std::launch::async, [&] { return run_harness(args, registry); });
    if (run.wait_for(patience) == std::future_status::timeout) {
        stalled = "the run stalled for " + std::to_string(patience.count()) + " s; killed:";
        do {
            // Listed a moment ago as our unreaped children; a pid freed since
            // then is not handed to another process this soon.
            for (const ChildProcess& child : take_census().children) {
                if (child.state != 'Z' && ::kill(child.pid, SIGKILL) == 0) {
                    stalled += " " + std::to_string(child.pid);
                }
            }
        } while (run.wait_for(100ms) == std::future_status::timeout);
    }
    return run.get();
}

int tests_with_poller(PollerEnd end) {
    int count = 0;
    for (int index = 0; index < kLoadTests; ++index) {
        count += poller_end_of(index) == end ? 1 : 0;
    }
    return count;
}

TEST(StressLoad, ManyTestsRunningChildrenBesidePollersAllPassAndLeaveNothingBehind) {
    ASSERT_TRUE(harness::is_strictly_sorted_by_name(load_registry()));
    const Census before = take_census();

    std::string stalled;
    const test_support::HarnessRun run =
        run_with_watchdog({"--test-threads", "8", "--show-output"}, load_registry(), 120s, stalled);

    EXPECT_EQ(stalled, "");
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("\ntest result: ok. " + std::to_string(kLoadTests) +
                           " passed; 0 failed; 0 ignored;"),
              std::string::npos)
        << run.out;
    // Every short run was checked, and the captured output of every test came
    // back whole: one line per run, one per poller.
    EXPECT_EQ(count_lines_starting(run.out, "checked "),
              static_cast<std::size_t>(kLoadTests * kRunsPerTest));
    EXPECT_GT(count_lines_starting(run.out, "checked raise "), 0u);
    EXPECT_GT(count_lines_starting(run.out, "checked spew "), 0u);
    for (const PollerEnd end :
         {PollerEnd::waited, PollerEnd::exits_midway, PollerEnd::killed_midway,
          PollerEnd::killed_at_end, PollerEnd::released}) {
        const std::string lead = "poller " + std::string(poller_end_name(end)) + ": ";
        EXPECT_GT(tests_with_poller(end), 0) << lead;
        EXPECT_EQ(count_lines_starting(run.out, lead),
                  static_cast<std::size_t>(tests_with_poller(end)))
            << lead;
    }

    // Released pollers end after their tests; their reapers and readers get
    // time to finish before anything counts as left behind.
    EXPECT_EQ(leaks_after_settling(before, 60s), "")
        << "the run left these behind (after 60 s of waiting)";
}

TEST(StressLoad, AWrongByteOrExitCodeFailsItsTestWithTheDifference) {
    const test_support::HarnessRun run = run_harness({"--test-threads", "2"}, sabotaged_registry());
    EXPECT_EQ(run.status, harness::kFailureStatus) << run.out;
    EXPECT_NE(run.out.find("test sabotaged_byte ... FAILED\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("test sabotaged_exit_code ... FAILED\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find(", first difference at byte 1 (expected 0x"), std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find(": ended with exit status: 0, expected exit status: 1"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("test result: FAILED. 0 passed; 2 failed;"), std::string::npos)
        << run.out;
}

}  // namespace
}  // namespace stress
