// The watchdog and the private-TMPDIR run that the hostile-tool tests stand
// on, shown with small shell programs: a hang is reported (not waited out),
// output arrival times are real, a run ends only when its streams do, and
// leftovers in the private TMPDIR are found.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "selftest/hostile_run.hpp"
#include "selftest/report.hpp"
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

TEST(WatchedRun, ReportsAHangAndKillsTheProgram) {
    const auto started = std::chrono::steady_clock::now();
    const auto result = watch("echo begun; exec sleep 30", 300ms);
    ASSERT_FALSE(result.ok());
    const auto& message = result.error().message();
    EXPECT_TRUE(message.starts_with("the program hung")) << message;
    EXPECT_NE(message.find("begun"), std::string::npos) << "no output so far in: " << message;
    // Killed at the deadline, not waited for: the sleep would last 30 s.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 20s);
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

TEST(HostileRun, FindsWhatIsLeftInThePrivateTmpdir) {
    auto run = selftest::HostileRun::start(
        {.program = "/bin/sh", .fault = "", .args = {"-c", "mkdir \"$TMPDIR/.tmpLeftOver\""}});
    ASSERT_TRUE(run.ok()) << run.error().message();
    const auto outcome = run.value().finish();
    ASSERT_TRUE(outcome.output.ok()) << outcome.output.error().message();
    ASSERT_EQ(outcome.left_behind.size(), 1u);
    EXPECT_EQ(outcome.left_behind[0].filename(), ".tmpLeftOver");
}

TEST(HostileRun, PassesTheFaultAndAnEmptyTmpdir) {
    auto run =
        selftest::HostileRun::start({.program = "/bin/sh",
                                     .fault = "some-fault",
                                     .args = {"-c", R"(echo "$ROOK_FAULT"; ls -A "$TMPDIR")"}});
    ASSERT_TRUE(run.ok()) << run.error().message();
    const auto outcome = run.value().finish();
    ASSERT_TRUE(outcome.output.ok()) << outcome.output.error().message();
    EXPECT_EQ(outcome.output.value().stdout_bytes, "some-fault\n");
    EXPECT_TRUE(outcome.left_behind.empty());
}

TEST(ReportParser, PlacesTheLongRunningWarningAmongTheResultLines) {
    const auto parsed = selftest::parse_report(
        "\nrunning 2 tests\n"
        "test quick ... ok\n"
        "test slow has been running for over 60 seconds\n"
        "test slow ... ok\n"
        "\ntest result: ok. 2 passed; 0 failed; 0 ignored; 0 measured; 0 filtered out;"
        " finished in 61.00s\n\n");
    ASSERT_TRUE(parsed.report) << parsed.error;
    ASSERT_EQ(parsed.report->results.size(), 2u);
    ASSERT_EQ(parsed.report->long_running.size(), 1u);
    EXPECT_EQ(parsed.report->long_running[0].name, "slow");
    EXPECT_EQ(parsed.report->long_running[0].seconds, 60u);
    EXPECT_EQ(parsed.report->long_running[0].results_before, 1u);
}

TEST(ReportParser, RefusesAnUnfinishedResultLine) {
    const auto parsed = selftest::parse_report("\nrunning 1 test\ntest quick ... ");
    EXPECT_FALSE(parsed.report);
    EXPECT_EQ(parsed.error, "unfinished result line: test quick ... ");
}

}  // namespace
