// The watchdog and the private-TMPDIR run that the hostile-tool tests stand
// on, shown with small shell programs: a hang is reported (not waited out),
// output arrival times are real, a run ends only when its streams do, and
// leftovers in the private TMPDIR are found.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <string_view>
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

// What the fault tool reports reaches a waiter while the run goes on, through
// the FIFO named in the run's environment; a run without reports says so.
TEST(HostileRun, PassesOnTheToolsReportsWhileTheRunGoesOn) {
    auto run = selftest::HostileRun::start(
        {.program = "/bin/sh",
         .fault = "",
         .args = {"-c",
                  R"(echo "run a b" >"$ROOK_FAULT_EVENTS"; echo "waiting a" >"$ROOK_FAULT_EVENTS";)"
                  " exec sleep 30"},
         .tool_events = true});
    ASSERT_TRUE(run.ok()) << run.error().message();
    const auto both = run.value().await_tool_event("both reports", [](std::string_view reports) {
        return selftest::has_line(reports, "run a b") && selftest::has_line(reports, "waiting a");
    });
    ASSERT_TRUE(both.ok()) << both.error().message();
    const auto never = run.value().await_tool_event(
        "a third report",
        [](std::string_view reports) { return selftest::has_line(reports, "run c"); }, 100ms);
    ASSERT_FALSE(never.ok());
    EXPECT_EQ(never.error().message(),
              "a third report: not reported by the fault tool within 0 s; its reports so far:\n"
              "run a b\nwaiting a\n");

    auto quiet =
        selftest::HostileRun::start({.program = "/bin/sh",
                                     .fault = "",
                                     .args = {"-c", R"(echo "${ROOK_FAULT_EVENTS-unset}")"}});
    ASSERT_TRUE(quiet.ok()) << quiet.error().message();
    const auto refused =
        quiet.value().await_tool_event("any report", [](std::string_view) { return true; });
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message(),
              "any report: the run was started without the fault tool's reports");
    const auto outcome = quiet.value().finish();
    ASSERT_TRUE(outcome.output.ok()) << outcome.output.error().message();
    EXPECT_EQ(outcome.output.value().stdout_bytes, "unset\n");
}

TEST(HasLine, FindsOnlyAWholeLine) {
    struct Case {
        std::string_view text;
        bool found;
    };
    const Case cases[] = {{"run a\n", true},   {"x\nrun a\ny\n", true}, {"run a b\n", false},
                          {"xrun a\n", false}, {"run a", false},        {"run ab\nrun a\n", true},
                          {"", false}};
    for (const Case& c : cases) {
        EXPECT_EQ(selftest::has_line(c.text, "run a"), c.found) << testing::PrintToString(c.text);
    }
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
