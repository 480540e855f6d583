// The watchdog that the hostile-tool tests stand on, shown with small shell
// programs: a hang is reported (not waited out), output arrival times are
// real, and a run ends only when its streams do.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "selftest/watched_run.hpp"

namespace {

using namespace std::chrono_literals;
using selftest::WatchedRun;

process::Command shell(const std::string& script) {
    process::Command command("/bin/sh");
    command.args({"-c", script});
    return command;
}

base::Result<selftest::WatchedOutput> watch(const std::string& script,
                                            selftest::WatchClock::duration deadline = 30s) {
    auto run = WatchedRun::start(shell(script), deadline);
    if (!run) {
        return run.error();
    }
    return run.value().finish();
}

bool holds_begun(std::string_view output) { return output.find("begun\n") != output.npos; }

TEST(WatchedRun, ReportsAHangAndKillsTheProgram) {
    const auto started = std::chrono::steady_clock::now();
    auto run = WatchedRun::start(shell("echo begun; exec sleep 30"), 300ms);
    ASSERT_TRUE(run.ok()) << run.error().message();
    // What it wrote before the deadline must be in the report; a slow start
    // must not take it past the deadline unwritten.
    const auto begun = run.value().await_stdout("the line 'begun'", holds_begun, 60s);
    ASSERT_TRUE(begun.ok()) << begun.error().message();
    const auto result = run.value().finish();
    ASSERT_FALSE(result.ok());
    const auto& message = result.error().message();
    EXPECT_TRUE(message.starts_with("the program hung")) << message;
    EXPECT_NE(message.find("begun"), std::string::npos) << "no output so far in: " << message;
    // Killed at the deadline, not waited for: the sleep would last 30 s.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 20s);
}

// A wait for what the program writes ends when it is there, while the
// program runs on; one for what never comes ends at its bound or at the end
// of the output, naming what it waited for and showing what did come.
TEST(WatchedRun, AwaitsStandardOutputWhileTheProgramRuns) {
    auto run = WatchedRun::start(shell("echo begun; exec sleep 30"), 120s);
    ASSERT_TRUE(run.ok()) << run.error().message();
    const auto begun = run.value().await_stdout("the line 'begun'", holds_begun, 60s);
    ASSERT_TRUE(begun.ok()) << begun.error().message();

    const auto never = run.value().await_stdout(
        "the word 'never'",
        [](std::string_view output) { return output.find("never") != output.npos; }, 100ms);
    ASSERT_FALSE(never.ok());
    EXPECT_EQ(never.error().message(),
              "the word 'never': not seen within 0 s; standard output so far:\nbegun\n");
}  // the release kills the sleeping program

TEST(WatchedRun, AWaitForOutputEndsWithTheOutput) {
    const auto started = std::chrono::steady_clock::now();
    auto run = WatchedRun::start(shell("echo done"), 120s);
    ASSERT_TRUE(run.ok()) << run.error().message();
    const auto never = run.value().await_stdout(
        "the word 'never'",
        [](std::string_view output) { return output.find("never") != output.npos; }, 120s);
    ASSERT_FALSE(never.ok());
    EXPECT_EQ(never.error().message(),
              "the word 'never': standard output ended first; standard output so far:\ndone\n");
    EXPECT_LT(std::chrono::steady_clock::now() - started, 60s) << "the wait outlasted the output";
}

TEST(WatchedRun, CapturesBothStreamsWholeAndTheExitStatus) {
    // 1 MiB on each stream in pieces larger than a pipe holds, alternately.
    const auto result = watch(
        "i=0; while [ $i -lt 4 ]; do head -c 262144 /dev/zero; head -c 262144 /dev/zero >&2;"
        " i=$((i+1)); done; exit 3");
    ASSERT_TRUE(result.ok()) << result.error().message();
    EXPECT_EQ(result.value().stdout_bytes.size(), 1u << 20);
    EXPECT_EQ(result.value().stderr_bytes.size(), 1u << 20);
    EXPECT_EQ(result.value().status.exit_code(), 3);
}

TEST(WatchedRun, NotesWhenEachPieceOfOutputArrived) {
    const auto result = watch("printf a; sleep 0.4; printf b");
    ASSERT_TRUE(result.ok()) << result.error().message();
    const auto& run = result.value();
    ASSERT_EQ(run.stdout_bytes, "ab");
    // "b" cannot arrive before the shell's pause is over; when "a" was read
    // depends on how soon the reader got the processor.
    EXPECT_LT(run.arrival_of(0), run.arrival_of(1));
    EXPECT_GE(run.arrival_of(1), 400ms);
}

TEST(WatchedRun, EndsOnlyWhenTheStreamsEnd) {
    // The shell exits at once; its background child holds standard output.
    const auto result = watch("(sleep 0.5; echo late) & echo early");
    ASSERT_TRUE(result.ok()) << result.error().message();
    EXPECT_EQ(result.value().stdout_bytes, "early\nlate\n");
    EXPECT_GE(result.value().elapsed, 500ms);
}

}  // namespace
