// The run in a private TMPDIR that the hostile-tool tests stand on, shown with
// small shell programs: leftovers in the private TMPDIR are found, the fault
// and the fault tool's reports are passed on.
#include "selftest/hostile_run.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string_view>

namespace {

using namespace std::chrono_literals;

// The shell makes a directory and exits without removing it; finish() lists the private TMPDIR
// only after the program has ended, so the directory must show up there.
TEST(HostileRun, FindsWhatIsLeftInThePrivateTmpdir) {
    auto run = selftest::HostileRun::start(
        {.program = "/bin/sh", .fault = "", .args = {"-c", "mkdir \"$TMPDIR/.tmpLeftOver\""}});
    ASSERT_TRUE(run.ok()) << run.error().message();
    const auto outcome = run.value().finish();
    ASSERT_TRUE(outcome.output.ok()) << outcome.output.error().message();
    // Asserted, not expected, because the next line indexes the first entry.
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
    // This one comparison checks both things: `ls -A` lists dot entries too and prints nothing for
    // an empty directory, so any entry present at the start would add a line after the fault's
    // name.
    EXPECT_EQ(outcome.output.value().stdout_bytes, "some-fault\n");
    EXPECT_TRUE(outcome.left_behind.empty());
}

// What the fault tool reports reaches a waiter while the run goes on, through
// the FIFO named in the run's environment; a run without reports says so.
TEST(HostileRun, PassesOnTheToolsReportsWhileTheRunGoesOn) {
    // The `exec` puts sleep in the shell's own process, so the run is still going during both
    // waits below and no separate child outlives it.
    auto run = selftest::HostileRun::start(
        {.program = "/bin/sh",
         .fault = "",
         .args = {"-c",
                  R"(echo "run a b" >"$ROOK_FAULT_EVENTS"; echo "waiting a" >"$ROOK_FAULT_EVENTS";)"
                  " exec sleep 30"},
         .tool_events = true});
    ASSERT_TRUE(run.ok()) << run.error().message();
    // The predicate is given all reports so far, not just the newest, so it holds even if the two
    // lines arrive separately.
    const auto both = run.value().await_tool_event("both reports", [](std::string_view reports) {
        return selftest::has_line(reports, "run a b") && selftest::has_line(reports, "waiting a");
    });
    ASSERT_TRUE(both.ok()) << both.error().message();
    const auto never = run.value().await_tool_event(
        "a third report",
        [](std::string_view reports) { return selftest::has_line(reports, "run c"); }, 100ms);
    ASSERT_FALSE(never.ok());
    // The limit is told in whole seconds, so 100 ms reads as "0 s".
    EXPECT_EQ(never.error().message(),
              "a third report: not reported by the fault tool within 0 s; its reports so far:\n"
              "run a b\nwaiting a\n");

    // `${ROOK_FAULT_EVENTS-unset}` gives "unset" only if the variable does not exist; an empty one
    // would print an empty line and fail the check.
    auto quiet =
        selftest::HostileRun::start({.program = "/bin/sh",
                                     .fault = "",
                                     .args = {"-c", R"(echo "${ROOK_FAULT_EVENTS-unset}")"}});
    ASSERT_TRUE(quiet.ok()) << quiet.error().message();
    // The predicate accepts anything, so the error can only come from the launch having no
    // reports.
    const auto refused =
        quiet.value().await_tool_event("any report", [](std::string_view) { return true; });
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message(),
              "any report: the run was started without the fault tool's reports");
    // The refused wait does not end the run: its output can still be collected.
    const auto outcome = quiet.value().finish();
    ASSERT_TRUE(outcome.output.ok()) << outcome.output.error().message();
    EXPECT_EQ(outcome.output.value().stdout_bytes, "unset\n");
}

TEST(HasLine, FindsOnlyAWholeLine) {
    struct Case {
        std::string_view text;
        bool found;
    };
    // In "run ab\nrun a\n" the first match is only the start of a longer line, so the search has
    // to go on past it; "run a" alone lacks the line feed that completes a line.
    const Case cases[] = {{"run a\n", true},   {"x\nrun a\ny\n", true}, {"run a b\n", false},
                          {"xrun a\n", false}, {"run a", false},        {"run ab\nrun a\n", true},
                          {"", false}};
    for (const Case& c : cases) {
        EXPECT_EQ(selftest::has_line(c.text, "run a"), c.found) << testing::PrintToString(c.text);
    }
}

}  // namespace
