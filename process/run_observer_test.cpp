/*
 * Runs helper children under an installed observer and checks what it hears: the ids, pids,
 * statuses and byte counts, and the thread each report comes on. The recorder copies every report
 * under a mutex, because an end may arrive from a reaping thread while the test thread reads.
 * Tests install the observation before they start the child they watch and then compare a snapshot
 * of the reports. Where the end comes from another thread, the test first waits for it on a
 * condition variable.
 */
#include "process/run_observer.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "process/command.hpp"
#include "process/temp_dir.hpp"
#include "test_support/helper_child_command.hpp"

namespace process {
namespace {

using test_support::helper_child;

// What an observer heard, with the thread it heard it on.
struct Heard {
    // True for a start report and false for an end report; fields that the other kind supplies are
    // left at empty values or -1.
    bool start = true;
    std::uint64_t id = 0;
    int pid = -1;
    bool background = false;
    std::string command_line;
    std::optional<ExitStatus> status;
    // An owned copy, since the report itself only carries a view of the text.
    std::string error;
    std::optional<std::size_t> stdout_bytes;
    std::optional<std::size_t> stderr_bytes;
    std::thread::id thread;
};

class Recording final : public ToolRunObserver {
public:
    void tool_run_started(const ToolRunStarted& started) noexcept override {
        const std::lock_guard lock(mutex_);
        // The initialisers are positional and must follow the field order of Heard. The command is
        // rendered to text now, because the report holds only a reference to it.
        heard_.push_back(Heard{true,
                               started.id,
                               started.pid,
                               started.background,
                               started.command.command_line(),
                               std::nullopt,
                               {},
                               std::nullopt,
                               std::nullopt,
                               std::this_thread::get_id()});
    }
    void tool_run_ended(const ToolRunEnded& ended) noexcept override {
        const std::lock_guard lock(mutex_);
        // The -1, false and empty braces stand in for pid, background flag and command line, which
        // an end report does not carry; the id ties it to its start.
        heard_.push_back(Heard{false,
                               ended.id,
                               -1,
                               false,
                               {},
                               ended.status,
                               std::string(ended.error),
                               ended.stdout_bytes,
                               ended.stderr_bytes,
                               std::this_thread::get_id()});
        // Only ends notify, so a wait that start reports alone would satisfy is not woken by them.
        heard_more_.notify_all();
    }
    // Returns a copy, so a test can index the reports without the lock while others may still be
    // added.
    std::vector<Heard> heard() const {
        const std::lock_guard lock(mutex_);
        return heard_;
    }
    // Waits until `count` reports have come, at most `limit`.
    bool await_reports(std::size_t count, std::chrono::milliseconds limit) const {
        std::unique_lock lock(mutex_);
        // The condition is checked before sleeping, so reports that came earlier count too; the
        // result is false if the limit passes with too few.
        return heard_more_.wait_for(lock, limit, [&] { return heard_.size() >= count; });
    }

private:
    // Mutable, like the condition variable, so that the const readers can lock and wait.
    mutable std::mutex mutex_;
    mutable std::condition_variable heard_more_;
    std::vector<Heard> heard_;
};

class ObservedRuns : public ::testing::Test {
protected:
    // Outlives the observations, which are locals of the test bodies, so an installed observer is
    // not destroyed while still in use.
    Recording recording;
};

TEST_F(ObservedRuns, ARunToCompletionIsHeardStartingAndEndingWithItsStatusAndByteCounts) {
    {
        const ToolRunObservation watching = observe_tool_runs(recording).value();
        // The helper writes "abc" to standard output and "de" to standard error, then exits with
        // 3, hence the counts 3 and 2 below. A nonzero exit is still a successful result here,
        // with the code in its status.
        const base::Result<Output> out = helper_child({"write-exit", "abc", "de", "3"}).output();
        ASSERT_TRUE(out.ok()) << out.error().message();
    }
    const std::vector<Heard> heard = recording.heard();
    ASSERT_EQ(heard.size(), 2U);
    EXPECT_TRUE(heard[0].start);
    EXPECT_GT(heard[0].pid, 0);
    EXPECT_FALSE(heard[0].background);
    EXPECT_EQ(heard[0].command_line, helper_child({"write-exit", "abc", "de", "3"}).command_line());
    EXPECT_FALSE(heard[1].start);
    EXPECT_EQ(heard[1].id, heard[0].id);
    ASSERT_TRUE(heard[1].status.has_value());
    EXPECT_EQ(heard[1].status->exit_code(), 3);
    EXPECT_EQ(heard[1].stdout_bytes, 3U);
    EXPECT_EQ(heard[1].stderr_bytes, 2U);
    EXPECT_EQ(heard[0].thread, std::this_thread::get_id());
    // The run is reaped by the calling thread before output() returns, which is why this test
    // needs no waiting.
    EXPECT_EQ(heard[1].thread, std::this_thread::get_id());
}

// A released child is reaped by a background thread: its end comes from
// there, under the id of its start, without byte counts (nobody drained it).
TEST_F(ObservedRuns, AReleasedChildIsHeardEndingOnTheReapersThread) {
    base::Result<TempDir> dir = TempDir::create();
    ASSERT_TRUE(dir.ok()) << dir.error().message();
    const std::filesystem::path trigger = dir.value().path() / "go";
    const ToolRunObservation watching = observe_tool_runs(recording).value();
    {
        base::Result<Child> child = helper_child({"await-file", trigger.string()}).spawn();
        ASSERT_TRUE(child.ok()) << child.error().message();
    }  // released while it still runs
    // Only the start can have been heard: the trigger file does not exist yet, so the child is
    // still waiting for it.
    EXPECT_EQ(recording.heard().size(), 1U);
    std::ofstream(trigger) << "go";
    // The end arrives from another thread at an unknown moment, so checking the count directly
    // would race with it; the 60 seconds are only an upper bound.
    ASSERT_TRUE(recording.await_reports(2, std::chrono::seconds(60)));
    ASSERT_EQ(recording.heard().size(), 2U);

    const std::vector<Heard> heard = recording.heard();
    EXPECT_TRUE(heard[0].background);
    EXPECT_EQ(heard[1].id, heard[0].id);
    ASSERT_TRUE(heard[1].status.has_value());
    EXPECT_TRUE(heard[1].status->success());
    EXPECT_EQ(heard[1].stdout_bytes, std::nullopt);
    EXPECT_EQ(heard[1].stderr_bytes, std::nullopt);
    EXPECT_NE(heard[1].thread, std::this_thread::get_id());
}

// Only the streams the layer drained are counted: here standard error, after
// the owner took standard output out of the handle.
TEST_F(ObservedRuns, AStreamTakenOutOfTheHandleIsNotCounted) {
    const ToolRunObservation watching = observe_tool_runs(recording).value();
    base::Result<Child> child = helper_child({"write-exit", "out", "errs", "0"}).spawn();
    ASSERT_TRUE(child.ok()) << child.error().message();
    // Holding the descriptor keeps the read end open until the test ends, so the child's write to
    // standard output does not meet a closed pipe.
    const std::optional<base::Fd> taken = child.value().take_stdout();
    const base::Result<Output> out = child.value().wait_with_output();
    ASSERT_TRUE(out.ok()) << out.error().message();
    const std::vector<Heard> heard = recording.heard();
    ASSERT_EQ(heard.size(), 2U);
    EXPECT_EQ(heard[1].stdout_bytes, std::nullopt);
    // "errs" is four bytes. The missing count for standard output is an empty optional, which
    // differs from a count of 0.
    EXPECT_EQ(heard[1].stderr_bytes, 4U);
}

TEST_F(ObservedRuns, AStartThatFailsIsHeardAsARunWithoutPidThatEndsWithTheError) {
    const ToolRunObservation watching = observe_tool_runs(recording).value();
    // A path containing a slash is not searched for on PATH, and its missing directory makes the
    // start fail. The observer still gets a start and an end, so each start has its match.
    const base::Result<Output> out = Command("/nonexistent/dir/rook").arg("list").output();
    ASSERT_FALSE(out.ok());
    const std::vector<Heard> heard = recording.heard();
    ASSERT_EQ(heard.size(), 2U);
    EXPECT_EQ(heard[0].pid, -1);
    EXPECT_EQ(heard[1].id, heard[0].id);
    EXPECT_EQ(heard[1].status, std::nullopt);
    // The observer and the caller must be given the same text.
    EXPECT_EQ(heard[1].error, out.error().message());
}

TEST_F(ObservedRuns, NothingIsHeardOutsideAnObservationAndOnlyOneObservesAtATime) {
    {
        const auto watching = observe_tool_runs(recording);
        ASSERT_TRUE(watching.ok()) << watching.error().message();
        Recording second;
        // The refusal must leave the first observation in place; the second recorder is never
        // installed.
        const auto refused = observe_tool_runs(second);
        ASSERT_FALSE(refused.ok());
        EXPECT_EQ(refused.error().message(),
                  "another observer already watches this program's tool runs");
    }
    // Runs after the block has ended the first observation, so the recorder stays empty.
    ASSERT_TRUE(helper_child({"write-exit", "", "", "0"}).output().ok());
    EXPECT_TRUE(recording.heard().empty());
    // The slot is free again once the observation has ended.
    Recording third;
    const ToolRunObservation watching = observe_tool_runs(third).value();
    ASSERT_TRUE(helper_child({"write-exit", "", "", "0"}).output().ok());
    // One start and one end, which shows that the new observer took the slot.
    EXPECT_EQ(third.heard().size(), 2U);
}

}  // namespace
}  // namespace process
