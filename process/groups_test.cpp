// Children as process groups: each leads its own, holds no descriptor but its
// three streams, dies with this program and can be ended with all it started;
// the registry of live groups; time limits on runs and waits.
#include "process/groups.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>

#include "base/line_reader.hpp"
#include "process/command.hpp"
#include "process/temp_dir.hpp"
#include "process/waits_testing.hpp"
#include "test_support/helper_child_command.hpp"
#include "test_support/proc_readers.hpp"

namespace process {
namespace {

using namespace std::chrono_literals;
using test_support::ends_within;
using test_support::helper_child;
using test_support::process_state;

// Gone, or a zombie that nobody here will reap (an orphan of another parent).
bool gone(int pid) {
    const std::optional<char> state = process_state(pid);
    return !state || *state == 'Z';
}

// Whether it ends (or is gone) within the time that only a broken build needs.
bool ends(int pid) { return ends_within(pid, 60s); }

int read_pid_line(base::Fd& stream) {
    base::LineReader reader(std::move(stream));
    std::string line;
    const base::Result<bool> got = reader.next_line(line);
    return got.ok() && got.value() ? std::stoi(line) : -1;
}

Child spawn(std::initializer_list<std::string> arguments) {
    base::Result<Child> child = helper_child(arguments).spawn();
    if (!child) {
        throw std::runtime_error(child.error().message());
    }
    return std::move(child).value();
}

TEST(ProcessGroup, EachChildLeadsAGroupOfItsOwn) {
    const base::Result<Output> run = helper_child({"group"}).output();
    ASSERT_TRUE(run.ok()) << run.error().message();
    std::istringstream fields(run.value().stdout_bytes);
    int pid = 0;
    int group = 0;
    fields >> pid >> group;
    EXPECT_GT(pid, 0);
    EXPECT_EQ(group, pid);
    EXPECT_NE(group, ::getpgrp());
}

TEST(ProcessGroup, NoDescriptorButTheThreeStreamsReachesTheChild) {
    // Descriptors this program inherited are not close-on-exec; a child must
    // still not hold them (a pipe of whoever started us, say).
    int inherited[2];
    ASSERT_EQ(::pipe(inherited), 0);
    const base::Result<Output> run = helper_child({"fds"}).output();
    ::close(inherited[0]);
    ::close(inherited[1]);
    ASSERT_TRUE(run.ok()) << run.error().message();
    EXPECT_EQ(run.value().stdout_bytes, "0\n1\n2\n");
}

TEST(ProcessGroup, KillEndsTheChildTogetherWithWhatItStarted) {
    Child child = spawn({"fork-pause"});
    std::optional<base::Fd> out = child.take_stdout();
    ASSERT_TRUE(out);
    const int grandchild = read_pid_line(*out);
    ASSERT_GT(grandchild, 0);
    ASSERT_FALSE(gone(grandchild));

    ASSERT_TRUE(child.kill().ok());
    const base::Result<ExitStatus> status = child.wait();
    ASSERT_TRUE(status.ok()) << status.error().message();
    EXPECT_EQ(status.value().signal(), SIGKILL);
    EXPECT_TRUE(ends(grandchild));
}

TEST(ProcessGroup, AChildOutlivesTheThreadThatStartedIt) {
    std::optional<Child> child;
    std::thread([&] { child = spawn({"pause"}); }).join();
    // A child tied to its starting thread would be signalled as the thread
    // ends: this is its chance to die, far longer than that takes. A slower
    // machine can only hide the fault, never fail the test.
    std::this_thread::sleep_for(50ms);
    const base::Result<std::optional<ExitStatus>> state = child->try_wait();
    ASSERT_TRUE(state.ok()) << state.error().message();
    EXPECT_FALSE(state.value().has_value()) << "the child ended with its starting thread";
    ASSERT_TRUE(child->kill().ok());
    ASSERT_TRUE(child->wait().ok());
}

TEST(ProcessGroup, ChildrenDieWithTheProgramThatStartedThem) {
    // The test child starts a grandchild through this layer; killing the test
    // child outright, so that it can clean nothing up, must end the grandchild.
    Child child = spawn({"layer-pause"});
    std::optional<base::Fd> out = child.take_stdout();
    ASSERT_TRUE(out);
    const int grandchild = read_pid_line(*out);
    ASSERT_GT(grandchild, 0);
    ASSERT_EQ(::kill(child.pid(), SIGKILL), 0);
    ASSERT_TRUE(child.wait().ok());
    EXPECT_TRUE(ends(grandchild));
}

TEST(GroupRegistry, KeepsAReleasedChildAndEndsItWithItsGroup) {
    const std::size_t before = live_group_count();
    int grandchild = -1;
    int leader = -1;
    {
        Child child = spawn({"fork-pause"});
        std::optional<base::Fd> out = child.take_stdout();
        ASSERT_TRUE(out);
        grandchild = read_pid_line(*out);
        leader = child.pid();
    }  // released while it runs: the background reaper waits for it
    ASSERT_GT(grandchild, 0);
    EXPECT_EQ(live_group_count(), before + 1);

    end_all_groups(2s);
    EXPECT_TRUE(wait_until_groups_reaped(std::chrono::steady_clock::now() + 10s));
    EXPECT_EQ(live_group_count(), 0u);
    EXPECT_TRUE(ends(leader) && ends(grandchild));
}

TEST(GroupRegistry, AChildThatIgnoresTheRequestIsKilledAfterTheGrace) {
    Child child = spawn({"ignore-term"});
    std::optional<base::Fd> out = child.take_stdout();
    ASSERT_TRUE(out);
    base::LineReader reader(std::move(*out));
    std::string line;
    ASSERT_TRUE(reader.next_line(line).ok());
    ASSERT_EQ(line, "ready\n");

    const auto start = std::chrono::steady_clock::now();
    end_all_groups(300ms);
    const auto took = std::chrono::steady_clock::now() - start;
    const base::Result<ExitStatus> status = child.wait();
    ASSERT_TRUE(status.ok()) << status.error().message();
    EXPECT_EQ(status.value().signal(), SIGKILL);
    EXPECT_GE(took, 300ms);
}

TEST(GroupRegistry, EndsAtOnceWhenEveryChildHeedsTheRequest) {
    Child child = spawn({"pause"});
    const auto start = std::chrono::steady_clock::now();
    end_all_groups(10s);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    const base::Result<ExitStatus> status = child.wait();
    ASSERT_TRUE(status.ok()) << status.error().message();
    EXPECT_EQ(status.value().signal(), SIGTERM);
}

TEST(GroupRegistry, RefusedStartsFailAndLeaveNothingRunning) {
    // Refusal lasts for the rest of the program, so it is shown in a fresh
    // copy of this test program.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            refuse_new_groups();
            const base::Result<Output> run = helper_child({"pause"}).output();
            const bool refused =
                !run.ok() && run.error().message().find("ending") != std::string::npos;
            std::_Exit(refused && live_group_count() == 0 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TimeLimit limit(std::chrono::milliseconds duration) { return TimeLimit{duration, "THE_LIMIT"}; }

TEST(TimeLimit, EndsAnOverdueRunWithWhatItHadWritten) {
    // A run to completion gives no moment to wait for the child's writes
    // before its limit counts: the limit is ten times what a slow start of
    // the child, under a sanitizer on a busy machine, takes to write them.
    const auto start = std::chrono::steady_clock::now();
    const base::Result<Output> run = helper_child({"say-pause", "partial out", "partial err"})
                                         .time_limit(limit(3000ms))
                                         .output();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
    ASSERT_FALSE(run.ok());
    const std::string& message = run.error().message();
    EXPECT_EQ(message.rfind(test_support::helper_child_path() +
                                " say-pause 'partial out' 'partial err' ran "
                                "longer than THE_LIMIT allows (3 s)",
                            0),
              0u)
        << message;
    EXPECT_NE(message.find("--- its standard output until then ---\npartial out\n"),
              std::string::npos)
        << message;
    EXPECT_NE(message.find("--- its standard error until then ---\npartial err"), std::string::npos)
        << message;
}

TEST(TimeLimit, CountsTheDrainOfStreamsHeldByAGrandchild) {
    // The child's own end comes at once, but a grandchild keeps its streams
    // open: the limit bounds the whole run.
    const base::Result<Output> run = helper_child({"fork-pause"}).time_limit(limit(300ms)).output();
    ASSERT_FALSE(run.ok());
    EXPECT_NE(run.error().message().find("ran longer than THE_LIMIT"), std::string::npos);
}

TEST(TimeLimit, RunsWithinTheLimitAreUnchanged) {
    const base::Result<Output> run =
        helper_child({"write-exit", "out", "err", "3"}).time_limit(limit(20000ms)).output();
    ASSERT_TRUE(run.ok()) << run.error().message();
    EXPECT_EQ(run.value().exit_code(), 3);
    EXPECT_EQ(run.value().stdout_bytes, "out");
    EXPECT_EQ(run.value().stderr_bytes, "err");
}

TEST(TimeLimit, BoundsEachWaitForASpawnedChild) {
    base::Result<Child> child = helper_child({"pause"}).time_limit(limit(200ms)).spawn();
    ASSERT_TRUE(child.ok()) << child.error().message();
    const base::Result<ExitStatus> waited = child.value().wait();
    ASSERT_FALSE(waited.ok());
    EXPECT_NE(waited.error().message().find("ran longer than THE_LIMIT allows (0.2 s)"),
              std::string::npos)
        << waited.error().message();
    // The child was ended and reaped: the handle now reports how it ended.
    const base::Result<std::optional<ExitStatus>> state = child.value().try_wait();
    ASSERT_TRUE(state.ok());
    ASSERT_TRUE(state.value().has_value());
    EXPECT_EQ(state.value()->signal(), SIGKILL);
}

TEST(TimeLimit, WaitWithOutputOfASpawnedChildKeepsWhatItRead) {
    const base::Result<TempDir> dir = TempDir::create();
    ASSERT_TRUE(dir.ok()) << dir.error().message();
    const std::filesystem::path mark = dir.value().path() / "written";
    base::Result<Child> child =
        helper_child({"say-pause", "so far", "", mark.string()}).time_limit(limit(200ms)).spawn();
    ASSERT_TRUE(child.ok()) << child.error().message();
    // The limit counts from the wait, which begins once the child has written.
    ASSERT_TRUE(test_support::eventually([&] { return std::filesystem::exists(mark); }))
        << "the child did not write within 60 s";
    const base::Result<Output> waited = child.value().wait_with_output();
    ASSERT_FALSE(waited.ok());
    EXPECT_NE(waited.error().message().find("standard output until then ---\nso far\n"),
              std::string::npos)
        << waited.error().message();
}

TEST(WaitFor, GivesUpAtTheTimeoutAndReportsAnEndBeforeIt) {
    Child child = spawn({"pause"});
    const base::Result<std::optional<ExitStatus>> early = child.wait_for(100ms);
    ASSERT_TRUE(early.ok()) << early.error().message();
    EXPECT_FALSE(early.value().has_value());
    ASSERT_TRUE(child.kill().ok());
    const base::Result<std::optional<ExitStatus>> ended = child.wait_for(10s);
    ASSERT_TRUE(ended.ok()) << ended.error().message();
    ASSERT_TRUE(ended.value().has_value());
    EXPECT_EQ(ended.value()->signal(), SIGKILL);
}

}  // namespace
}  // namespace process
