/*
 * Drives Child handles against real helper processes and checks what they report and what remains
 * in the process table. A trigger file decides when a waiting child may end, so the tests need no
 * guessed delays for that. Several tests first wait for the child to end without reaping it, which
 * leaves a zombie for the handle to deal with. The rest cover killing, taking and draining
 * streams, and handles that were moved from.
 */
#include "process/command.hpp"

#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "base/io.hpp"
#include "process/temp_dir.hpp"
#include "process/waits_testing.hpp"
#include "test_support/helper_child_command.hpp"
#include "test_support/proc_readers.hpp"
#include "test_support/scratch_folder.hpp"

namespace process {
namespace {

using namespace std::chrono_literals;
using test_support::ends_within;
using test_support::eventually;
using test_support::helper_child;
using test_support::process_state;

// A read error fails the test without ending it, so the caller still gets the text that arrived.
std::string read_all(const base::Fd& fd) {
    std::string all;
    const std::error_code error = base::read_all(fd.get(), all);
    EXPECT_FALSE(error) << error.message();
    return all;
}

// A child that runs until the test creates its trigger file, then exits 0
// after leaving "<trigger>.seen" behind.
class AwaitingChild : public test_support::ScratchFolderTest {
protected:
    void SetUp() override {
        // A fatal failure inside the base SetUp() returns from that function alone; the macro
        // makes this one return too, before scratch() is used.
        ASSERT_NO_FATAL_FAILURE(ScratchFolderTest::SetUp());
        trigger_ = scratch() / "go";
    }

    base::Result<Child> start() const {
        return helper_child({"await-file", trigger_.string()}).spawn();
    }
    // The temporary stream is closed at the end of the statement, so the file is fully written
    // when this returns.
    void release_child() const { std::ofstream(trigger_) << "go"; }
    bool child_saw_trigger() const { return std::filesystem::exists(trigger_.string() + ".seen"); }

private:
    std::filesystem::path trigger_;
};

TEST_F(AwaitingChild, TryWaitReportsRunningThenTheKeptStatus) {
    base::Result<Child> started = start();
    ASSERT_TRUE(started.ok()) << started.error().message();
    Child& child = started.value();

    // The trigger file does not exist yet, so a successful but empty answer is the only right one.
    base::Result<std::optional<ExitStatus>> running = child.try_wait();
    ASSERT_TRUE(running.ok()) << running.error().message();
    EXPECT_FALSE(running.value().has_value()) << "the child cannot end before its trigger exists";

    release_child();
    // Once the child has ended, a single check finds it so.
    ASSERT_TRUE(ends_within(child.pid(), 60s));
    base::Result<std::optional<ExitStatus>> polled = child.try_wait();
    ASSERT_TRUE(polled.ok()) << polled.error().message();
    const std::optional<ExitStatus> ended = polled.value();
    ASSERT_TRUE(ended.has_value());
    EXPECT_EQ(ended->exit_code(), 0);

    // The reaped status is kept: asking again neither fails nor changes it.
    base::Result<std::optional<ExitStatus>> again = child.try_wait();
    ASSERT_TRUE(again.ok()) << again.error().message();
    ASSERT_TRUE(again.value().has_value());
    EXPECT_EQ(again.value()->raw(), ended->raw());
    // This wait() answers from the status that try_wait() stored; the child is already reaped and
    // could not be waited for again.
    base::Result<ExitStatus> waited = child.wait();
    ASSERT_TRUE(waited.ok()) << waited.error().message();
    EXPECT_EQ(waited.value().raw(), ended->raw());
    // Stopping a child that has ended counts as done.
    EXPECT_TRUE(child.kill().ok());
}

TEST_F(AwaitingChild, DroppingTheHandleNeitherStopsNorForgetsTheChild) {
    base::Result<Child> started = start();
    ASSERT_TRUE(started.ok()) << started.error().message();
    // Read before the move below, after which the handle in `started` gives -1.
    const int pid = started.value().pid();
    { Child dropped = std::move(started).value(); }

    // The child still runs after its handle is gone: it reacts to its trigger,
    // and leaves its mark before it ends.
    release_child();
    // The end is awaited before the mark is looked for; checking sooner could miss the mark of a
    // child that is merely slow.
    EXPECT_TRUE(ends_within(pid, 60s));
    EXPECT_TRUE(child_saw_trigger()) << "the dropped child was stopped";
    // Once it ends it is reaped in the background instead of staying a zombie.
    EXPECT_TRUE(eventually([&] { return !process_state(pid).has_value(); }))
        << "process " << pid << " left in state " << process_state(pid).value_or('?');
}

TEST(Child, DroppedFinishedChildIsReaped) {
    base::Result<Child> started = helper_child({"write-exit", "", "", "0"}).spawn();
    ASSERT_TRUE(started.ok()) << started.error().message();
    const int pid = started.value().pid();
    ASSERT_TRUE(ends_within(pid, 60s));
    // State Z shows that the child has ended and nobody has reaped it, so its later disappearance
    // is owed to the dropped handle.
    ASSERT_EQ(process_state(pid), 'Z');
    { Child dropped = std::move(started).value(); }
    EXPECT_TRUE(eventually([&] { return !process_state(pid).has_value(); }))
        << "zombie " << pid << " remains";
}

TEST(Child, KillEndsARunningChildBySignal) {
    base::Result<Child> started = helper_child({"pause"}).spawn();
    ASSERT_TRUE(started.ok()) << started.error().message();
    Child& child = started.value();
    base::Result<base::Done> killed = child.kill();
    ASSERT_TRUE(killed.ok()) << killed.error().message();
    // kill() only sends the signal and keeps no status, so the child must still be reaped here.
    base::Result<ExitStatus> status = child.wait();
    ASSERT_TRUE(status.ok()) << status.error().message();
    // A process ended by a signal has no exit code, which shows as -1; the signal is reported
    // separately.
    EXPECT_EQ(status.value().exit_code(), -1);
    EXPECT_EQ(status.value().signal(), SIGKILL);
    EXPECT_EQ(status.value().describe(), "signal: 9 (SIGKILL)");
}

TEST(Child, KillOfAnEndedUnreapedChildSucceedsAndKeepsItsExit) {
    base::Result<Child> started = helper_child({"write-exit", "", "", "4"}).spawn();
    ASSERT_TRUE(started.ok()) << started.error().message();
    Child& child = started.value();
    ASSERT_TRUE(ends_within(child.pid(), 60s));
    // As a zombie the child is not yet reaped, so kill() really sends its signals instead of
    // returning early as it does after a wait. They have no effect on a zombie, and exit code 4
    // survives.
    ASSERT_EQ(process_state(child.pid()), 'Z');
    base::Result<base::Done> killed = child.kill();
    ASSERT_TRUE(killed.ok()) << killed.error().message();
    base::Result<ExitStatus> status = child.wait();
    ASSERT_TRUE(status.ok()) << status.error().message();
    EXPECT_EQ(status.value().exit_code(), 4);
}

TEST(Child, TakeStdoutOnceAndCollectTheRest) {
    base::Result<Child> started =
        helper_child({"write-exit", "READY:p\n", "err text", "0"}).spawn();
    ASSERT_TRUE(started.ok()) << started.error().message();
    Child& child = started.value();

    std::optional<base::Fd> out = child.take_stdout();
    ASSERT_TRUE(out.has_value());
    EXPECT_FALSE(child.take_stdout().has_value()) << "standard output can be taken only once";
    // Only standard output is read at this point. The 8 bytes of "err text" fit in the pipe's
    // buffer, so the child can finish without anyone reading them.
    EXPECT_EQ(read_all(*out), "READY:p\n");

    base::Result<Output> rest = child.wait_with_output();
    ASSERT_TRUE(rest.ok()) << rest.error().message();
    // The handle no longer has this stream, so the drain gets an empty descriptor in its place and
    // captures nothing for it.
    EXPECT_EQ(rest.value().stdout_bytes, "") << "a taken stream yields nothing here";
    EXPECT_EQ(rest.value().stderr_bytes, "err text");
    EXPECT_EQ(rest.value().exit_code(), 0);
}

TEST(Child, WaitWithOutputDrainsBothLargeStreams) {
    // These 3145728 bytes for each stream far exceed a pipe's usual buffer. Reading one stream to
    // its end before the other could leave the child blocked on the unread one, and neither side
    // would go on.
    const std::size_t size = 3 * 1024 * 1024;
    base::Result<Child> started = helper_child({"spew", std::to_string(size), "8192"}).spawn();
    ASSERT_TRUE(started.ok()) << started.error().message();
    base::Result<Output> result = started.value().wait_with_output();
    ASSERT_TRUE(result.ok()) << result.error().message();
    EXPECT_EQ(result.value().exit_code(), 0);
    ASSERT_EQ(result.value().stdout_bytes.size(), size);
    // Compared inside EXPECT_TRUE so that a mismatch does not print megabytes of data.
    EXPECT_TRUE(result.value().stdout_bytes == result.value().stderr_bytes);
    // The expected bytes repeat with a period of 251, so the last one, at index 3145727, is 195.
    // The cast is needed because 195 would be negative in a signed char.
    EXPECT_EQ(static_cast<unsigned char>(result.value().stdout_bytes[size - 1]), (size - 1) % 251);
}

TEST(Child, MovedFromHandleRefusesToWait) {
    base::Result<Child> started = helper_child({"write-exit", "", "", "0"}).spawn();
    ASSERT_TRUE(started.ok()) << started.error().message();
    Child owner = std::move(started).value();
    // The second move empties `owner`, which leaves it with pid -1 and no stored status, so
    // try_wait() gets as far as its refusal.
    Child moved = std::move(owner);
    // The moved-from handle has no pid; waiting through it must not turn
    // into a wait for "any child".
    base::Result<std::optional<ExitStatus>> polled =
        owner.try_wait();  // NOLINT(bugprone-use-after-move)
    ASSERT_FALSE(polled.ok());
    EXPECT_NE(polled.error().message().find("moved from"), std::string::npos);
    // The child went along with the move: the new handle can still reap it and get its exit code.
    base::Result<ExitStatus> status = moved.wait();
    ASSERT_TRUE(status.ok()) << status.error().message();
    EXPECT_EQ(status.value().exit_code(), 0);
}

}  // namespace
}  // namespace process
