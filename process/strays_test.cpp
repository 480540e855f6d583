// Strays of a run to completion: what its tool leaves in its process group is
// ended and reported once the tool has ended, and streams held open by what
// it leaves end the run a bounded time after the tool's end.
#include "process/strays.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "process/command.hpp"
#include "process/waits_testing.hpp"
#include "test_support/proc_readers.hpp"

namespace process {
namespace {

using namespace std::chrono_literals;
using test_support::ends_within;

// A shell that starts `sleep 300` in the background, with its streams on
// /dev/null unless `hold` names what it keeps, and ends at once.
Command leaves_sleeper(const std::string& hold) {
    return Command("/bin/sh").args({"-c", "sleep 300 </dev/null " + hold + " & echo started"});
}

TEST(Strays, WhatARunLeavesInItsGroupIsEndedAndReportedAgainstTheRun) {
    StrayCollector collector;
    const Command command = leaves_sleeper(">/dev/null 2>&1");
    const base::Result<Output> run = command.output();
    ASSERT_TRUE(run.ok()) << run.error().message();
    EXPECT_EQ(run.value().stdout_bytes, "started\n");
    EXPECT_EQ(run.value().exit_code(), 0);

    const std::vector<StrayFinding> findings = collector.take();
    ASSERT_EQ(findings.size(), 1u);
    EXPECT_EQ(findings[0].tool_run, command.command_line());
    EXPECT_EQ(findings[0].held_streams, "");
    ASSERT_EQ(findings[0].processes.size(), 1u);
    EXPECT_EQ(findings[0].processes[0].command, "sleep 300");
    // Ended by the time it is reported: gone, or a zombie of init.
    EXPECT_TRUE(ends_within(findings[0].processes[0].pid, 60s));
}

TEST(Strays, ARunThatLeavesNothingReportsNothing) {
    StrayCollector collector;
    const base::Result<Output> run = Command("/bin/sh").args({"-c", "echo alone"}).output();
    ASSERT_TRUE(run.ok()) << run.error().message();
    EXPECT_TRUE(collector.take().empty());
}

// The tool has ended, and its background child holds both output streams:
// the run ends kHeldStreamBound later, with an error naming the run, its
// status and the holder, which is ended.
TEST(Strays, StreamsHeldAfterTheToolsEndEndTheRunWithAnError) {
    StrayCollector collector;
    const Command command = leaves_sleeper("");
    const auto began = std::chrono::steady_clock::now();
    const base::Result<Output> run = command.output();
    const auto took = std::chrono::steady_clock::now() - began;
    ASSERT_FALSE(run.ok());
    const std::string message = run.error().message();
    EXPECT_EQ(message.rfind(command.command_line() + " ended (exit status: 0), but a process it "
                                                     "left running (pid ",
                            0),
              0u)
        << message;
    EXPECT_NE(message.find(": sleep 300) held its standard output and standard error open for 5 s "
                           "after that; it was ended"),
              std::string::npos)
        << message;
    EXPECT_GE(took, kHeldStreamBound);

    const std::vector<StrayFinding> findings = collector.take();
    ASSERT_EQ(findings.size(), 1u);
    EXPECT_EQ(findings[0].held_streams, "standard output and standard error");
    ASSERT_EQ(findings[0].processes.size(), 1u);
    EXPECT_TRUE(ends_within(findings[0].processes[0].pid, 60s));
}

}  // namespace
}  // namespace process
