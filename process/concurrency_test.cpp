/*
 * Starts children from several threads at once and checks that no run disturbs another. The first
 * test lists the descriptors children hold, the second looks for the stall that a leaked pipe end
 * would cause, and the third compares the data of parallel runs. Worker threads note problems as
 * text, and the main thread turns them into test failures after joining.
 */
#include <fcntl.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "process/command.hpp"
#include "test_support/helper_child_command.hpp"
#include "test_support/random_bytes.hpp"

namespace process {
namespace {

using test_support::helper_child;
using test_support::random_bytes;

// Descriptors of this process that a child would inherit.
std::set<int> inheritable_fds() {
    std::set<int> fds;
    // For a number that is not open, fcntl() returns -1, so probing is harmless. Descriptors from
    // 1024 upwards are not looked at.
    for (int fd = 0; fd < 1024; ++fd) {
        const int flags = ::fcntl(fd, F_GETFD);
        if (flags != -1 && (flags & FD_CLOEXEC) == 0) {
            fds.insert(fd);
        }
    }
    return fds;
}

std::set<int> parse_fds(const std::string& listing) {
    std::set<int> fds;
    std::istringstream lines(listing);
    // Reads numbers separated by white space and stops at the end or at the first text that is not
    // a number.
    for (int fd = 0; lines >> fd;) {
        fds.insert(fd);
    }
    return fds;
}

TEST(DescriptorInheritance, ChildrenOfConcurrentThreadsHoldOnlyTheirOwnStreams) {
    // Taken before the threads start, so a descriptor that a run opens for a moment cannot slip
    // into the allowed set.
    std::set<int> allowed = inheritable_fds();
    // The child's own three streams are allowed even if this process has one of them closed.
    allowed.insert({0, 1, 2});
    constexpr int kThreadCount = 4;
    constexpr int kRunsPerThread = 25;
    // One slot per thread, sized in advance. Threads write to their own slot and the main thread
    // reads after the joins, so no lock is needed.
    std::vector<std::string> problems(kThreadCount);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreadCount; ++t) {
        // The index is captured by value, because the loop variable changes while the thread runs.
        threads.emplace_back([&, t] {
            for (int i = 0; i < kRunsPerThread && problems[t].empty(); ++i) {
                std::string listing;
                // Alternates between the two ways of starting: of 25 runs, 13 use output() and 12
                // use spawn(), so their pipes exist side by side.
                if (i % 2 == 0) {
                    base::Result<Output> run = helper_child({"fds"}).stdin_bytes("unused").output();
                    if (!run.ok()) {
                        problems[t] = run.error().message();
                        break;
                    }
                    listing = run.value().stdout_bytes;
                } else {
                    base::Result<Child> child = helper_child({"fds"}).spawn();
                    // A failed start is turned into a failed run, so one check below covers both
                    // steps.
                    base::Result<Output> run = child.ok() ? child.value().wait_with_output()
                                                          : base::Result<Output>(child.error());
                    if (!run.ok()) {
                        problems[t] = run.error().message();
                        break;
                    }
                    listing = run.value().stdout_bytes;
                }
                for (int fd : parse_fds(listing)) {
                    if (allowed.count(fd) == 0) {
                        problems[t] = "a child held descriptor " + std::to_string(fd) +
                                      "; it had:\n" + listing;
                    }
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (const std::string& problem : problems) {
        EXPECT_EQ(problem, "");
    }
}

TEST(DescriptorInheritance, LongLivedChildOfOneThreadNeverStallsAnotherThreadsRuns) {
    // Thread A keeps starting children that live until the very end. Had one
    // of them inherited a pipe end of a run on thread B, that run could not see
    // the end of its output before A's child ends, and A's children end only
    // after B has finished: B would stall for good. The watchdog turns such a
    // stall into a failure instead of a hang.
    constexpr int kRuns = 150;
    // Limits the load if the runs take long. A spawned child comes with two read ends, so 150 of
    // them can mean 300 open descriptors.
    constexpr std::size_t kMaxLongLived = 150;
    std::atomic<bool> stop_spawning{false};
    // The spawner thread fills this vector and the problem text. The main thread must not touch
    // either before join().
    std::vector<Child> long_lived;
    std::string spawn_problem;
    std::thread spawner([&] {
        while (!stop_spawning.load() && long_lived.size() < kMaxLongLived) {
            base::Result<Child> child = helper_child({"pause"}).spawn();
            if (!child.ok()) {
                spawn_problem = child.error().message();
                return;
            }
            long_lived.push_back(std::move(child).value());
        }
    });
    // The async policy forces a separate thread. With a deferred start, wait_for() would never
    // report the future as ready.
    std::future<std::string> runner = std::async(std::launch::async, [] {
        for (int i = 0; i < kRuns; ++i) {
            base::Result<Output> run =
                helper_child({"write-exit", "out", "err", "0"}).stdin_bytes("input").output();
            if (!run.ok()) {
                return run.error().message();
            }
            if (run.value().stdout_bytes != "out" || run.value().stderr_bytes != "err") {
                return "run " + std::to_string(i) + " captured the wrong bytes";
            }
        }
        return std::string();
    });

    const bool runs_finished =
        runner.wait_for(std::chrono::minutes(3)) == std::future_status::ready;
    stop_spawning = true;
    spawner.join();
    // Without at least one long-lived child, the runs would have had nothing to be disturbed by.
    EXPECT_GT(long_lived.size(), 0u);
    for (Child& child : long_lived) {
        // The helper is meant to stay alive until stopped, so it is killed before the wait. This
        // also comes before runner.get(), which would block for good if a stalled run still
        // depended on one of these children.
        EXPECT_TRUE(child.kill().ok());
        EXPECT_TRUE(child.wait().ok());
    }
    EXPECT_TRUE(runs_finished) << "runs stalled until the other thread's children were stopped";
    EXPECT_EQ(runner.get(), "");
    EXPECT_EQ(spawn_problem, "");
}

TEST(Concurrency, ManyThreadsRunChildrenAtOnce) {
    constexpr int kThreadCount = 6;
    constexpr int kRunsPerThread = 8;
    std::vector<std::string> problems(kThreadCount);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreadCount; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kRunsPerThread; ++i) {
                const std::string input =
                    random_bytes(300 * 1024, static_cast<std::uint64_t>(t * 100 + i));
                base::Result<Output> run = helper_child({"mirror"}).stdin_bytes(input).output();
                if (!run.ok()) {
                    problems[t] = run.error().message();
                    return;
                }
                // The first output stream is compared byte for byte, the second by size alone. One
                // mismatch ends the thread's loop and keeps its message.
                if (run.value().exit_code() != 0 || run.value().stdout_bytes != input ||
                    run.value().stderr_bytes.size() != input.size()) {
                    problems[t] = "run " + std::to_string(i) + " of thread " + std::to_string(t) +
                                  " came back wrong: " + run.value().status.describe();
                    return;
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (const std::string& problem : problems) {
        EXPECT_EQ(problem, "");
    }
}

}  // namespace
}  // namespace process
