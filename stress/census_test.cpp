/*
 * Tests the census comparison once on live child processes and their pipes, and then on
 * hand-written snapshots. The live test takes its baseline before it spawns, waits until the
 * children show the states it wants, lists the leaks, then reaps both children and expects the
 * difference to vanish.
 */
#include "stress/census.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "process/command.hpp"
#include "stress/line_count.hpp"
#include "test_support/helper_child_command.hpp"

namespace stress {
namespace {

using namespace std::chrono_literals;

process::Child spawn_child(std::initializer_list<std::string> arguments) {
    base::Result<process::Child> child = test_support::helper_child(arguments).spawn();
    if (!child.ok()) {
        throw std::runtime_error(child.error().message());
    }
    return std::move(child).value();
}

// Takes a fresh census on each call, so repeated calls follow a child as its state changes. A pid
// not among this process's children gives nullopt, which equals no state letter.
std::optional<char> state_of(int pid) {
    for (const ChildProcess& child : take_census().children) {
        if (child.pid == pid) {
            return child.state;
        }
    }
    return std::nullopt;
}

TEST(Census, NamesLeakedPipesAZombieAndARunningChildUntilTheyAreGone) {
    const Census before = take_census();
    {
        process::Child ended = spawn_child({"write-exit", "", "", "0"});
        const std::optional<base::Fd> ended_stdout = ended.take_stdout();
        // A count of 0 ticks until stopped, and the 1000 ms pause keeps this child asleep nearly
        // all the time, so the state S found below should still hold when the leaks are listed.
        process::Child running = spawn_child({"tick", "0", "1000"});

        // Until one has ended unreaped and the other sleeps between its lines:
        // nothing signals a state, so it is looked for until it is there.
        const auto in_place = [&] {
            return state_of(ended.pid()) == 'Z' && state_of(running.pid()) == 'S';
        };
        const auto give_up = std::chrono::steady_clock::now() + 60s;
        while (!in_place() && std::chrono::steady_clock::now() < give_up) {
            std::this_thread::sleep_for(2ms);
        }
        ASSERT_TRUE(in_place())
            << "within 60 s, the first child did not end or the second did not sleep";
        const std::string leaks = leaks_since(before, take_census());
        // The output pipes of both children: one taken out of its handle, three still in them.
        EXPECT_EQ(count_lines_starting(leaks, "descriptor "), 4u) << leaks;
        EXPECT_NE(leaks.find(" -> pipe:["), std::string::npos) << leaks;
        EXPECT_NE(leaks.find("child pid " + std::to_string(ended.pid()) + " state Z (zombie"),
                  std::string::npos)
            << leaks;
        EXPECT_NE(
            leaks.find("child pid " + std::to_string(running.pid()) + " state S (still running)"),
            std::string::npos)
            << leaks;
        EXPECT_EQ(count_lines_starting(leaks, "child pid "), 2u) << leaks;

        // The ticker has to be killed before it is waited for, since it would not exit by itself.
        // The other child is already a zombie, so waiting for it just reaps it.
        ASSERT_TRUE(running.kill().ok());
        ASSERT_TRUE(running.wait().ok());
        ASSERT_TRUE(ended.wait().ok());
    }
    EXPECT_EQ(leaks_after_settling(before, 60s), "");
}

TEST(Census, ADescriptorNumberReusedForSomethingElseCountsAsLeaked) {
    const Census before{{{3, "/dev/null"}}, {}};
    const Census after{{{3, "pipe:[77]"}}, {}};
    EXPECT_EQ(leaks_since(before, after), "descriptor 3 -> pipe:[77]\n");
    EXPECT_EQ(leaks_since(after, after), "");
}

TEST(Census, AChildThatWasThereBeforeIsNotCountedAgain) {
    const Census before{{}, {{41, 'S'}}};
    // Pid 41 went from S to Z yet is no news, because its pid was there before; 42 is new.
    const Census after{{}, {{41, 'Z'}, {42, 'R'}}};
    EXPECT_EQ(leaks_since(before, after), "child pid 42 state R (still running)\n");
}

}  // namespace
}  // namespace stress
