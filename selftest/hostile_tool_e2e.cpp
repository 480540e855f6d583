// The test program against a hostile tool: one that floods its streams, writes
// bytes that are not UTF-8, closes its input at once, leaves its output pipes
// open behind it, or dies by SIGKILL. Whatever the tool does, the program must
// end by itself, must not crash, must leave no sandbox behind, and must report
// exactly the tests whose checks the behaviour breaks, with their messages.
// Every run has a private TMPDIR and a watchdog (see hostile_run.hpp).

#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "process/temp_dir.hpp"
#include "selftest/hostile_expect.hpp"
#include "selftest/hostile_faults.hpp"
#include "selftest/hostile_run.hpp"
#include "test_support/case_label.hpp"

namespace {

using test_support::PrintTo;

using namespace std::chrono_literals;
using selftest::exit_code_message;
using selftest::ExpectedFailure;
using selftest::ExpectedReport;
using selftest::HostileLaunch;
using selftest::HostileOutcome;

// The stand-in's own words when it cannot read a message body because its
// standard input is closed (the C++ library's description of EBADF).
constexpr std::string_view kBodyUnreadable =
    "error: basic_filebuf::underflow error reading the file: Bad file descriptor\n";

// U+FFFD as UTF-8.
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

HostileOutcome run_against(const HostileLaunch& launch) {
    auto run = selftest::HostileRun::start(launch);
    if (!run) {
        return HostileOutcome{run.error(), {}};
    }
    return run.value().finish();
}

HostileLaunch faulty(std::string fault, std::vector<std::string> args = {}) {
    return HostileLaunch{
        .program = NATIVE_ROOK_FAULTY_PATH, .fault = std::move(fault), .args = std::move(args)};
}

// ---- Faults judged by the report alone -------------------------------------

struct HostileCase {
    std::string_view label;
    std::string_view fault;
    std::vector<ExpectedFailure> failures;
};

std::vector<HostileCase> hostile_cases() {
    const std::string list_marker_seen =
        "list_empty stderr should contain 'No rooks.', got: " + std::string(kReplacement) +
        "No rooks" + std::string(kReplacement) + ".\n";
    // clang-format off
    return {
        // 128 MiB on each stream of native_deliver's deliver, SENT:recvr in
        // the middle of standard error: drained at the same time, it passes.
        {.label = "floods_of_deliver", .fault = "deliver-floods-both-streams", .failures = {}},
        // 16 MiB on list's standard output. The message is the fixed one; the
        // flood reaches neither it nor the report (see the size check).
        {.label = "flood_of_list_stdout", .fault = "list-floods-stdout", .failures = {
            {"native_list_empty", "list empty stdout should be empty",
             "list empty stdout should be empty"}}},
        // Every line of both streams of every command framed by invalid bytes.
        // Markers stay intact and are found in the lossy text; list's standard
        // output is no longer empty; the deferred test's reader stops at the
        // poller's first line, which is not UTF-8, and so collects nothing.
        {.label = "invalid_utf8_everywhere", .fault = "invalid-utf8-everywhere", .failures = {
            {"native_list_empty", "list empty stdout should be empty",
             "list empty stdout should be empty"},
            {"deferred_send_does_not_wake_idle_poll",
             "poll must deliver REAL_MESSAGE on normal send; got: ",
             "poll must deliver REAL_MESSAGE on normal send; got: {}"}}},
        // Invalid bytes inside list's marker: not found, and the message shows
        // one U+FFFD for each maximal invalid subpart (C0; E2 80).
        {.label = "invalid_utf8_inside_a_marker", .fault = "list-marker-broken-by-invalid-utf8",
         .failures = {
            {"native_list_empty", list_marker_seen,
             "list_empty stderr should contain 'No rooks.', got: {}"}}},
        // Descriptor 0 closed before anything else: the commands that read a
        // body fail with the stand-in's read error, exit 1; those that decide
        // before reading (no perch, no own id) or never read are unaffected.
        // native_reply's deliver fails unchecked, so its reply finds no
        // message and reports NO_MESSAGES, which that test accepts.
        {.label = "stdin_closed_at_once", .fault = "stdin-closed-at-once", .failures = {
            {"deferred_send_does_not_wake_idle_poll",
             exit_code_message("rook send --deferred should exit 0; stderr: " +
                               std::string(kBodyUnreadable), 1, 0),
             "rook send --deferred should exit 0; stderr: {}"},
            {"native_deliver", exit_code_message("deliver should exit 0", 1, 0),
             "deliver should exit 0"},
            {"native_deliver_with_both_args_backward_compat",
             exit_code_message("deliver with both args should exit 0", 1, 0),
             "deliver with both args should exit 0"},
            {"native_poll_and_deliver",
             "deliver should confirm SENT:p2ptest, got: " + std::string(kBodyUnreadable),
             "deliver should confirm SENT:p2ptest, got: {}"},
            {"native_spool_fallback", exit_code_message(1, 0)}}},
        // Every run dies by SIGKILL: exit code -1, nothing on either stream.
        // The two commune tests only require that standard error holds no
        // usage error, and an empty one holds none: they pass.
        {.label = "killed_by_sigkill", .fault = "killed-by-sigkill", .failures = {
            {"deferred_send_does_not_wake_idle_poll",
             exit_code_message("rook send --deferred should exit 0; stderr: ", -1, 0),
             "rook send --deferred should exit 0; stderr: {}"},
            {"native_cleanup_session_empty",
             exit_code_message("cleanup-session empty should exit 0", -1, 0),
             "cleanup-session empty should exit 0"},
            {"native_deliver", exit_code_message("deliver should exit 0", -1, 0),
             "deliver should exit 0"},
            {"native_deliver_no_target",
             exit_code_message("deliver to nonexistent should exit 1", -1, 1),
             "deliver to nonexistent should exit 1"},
            {"native_deliver_with_both_args_backward_compat",
             exit_code_message("deliver with both args should exit 0", -1, 0),
             "deliver with both args should exit 0"},
            {"native_deliver_without_from_arg_resolution_error",
             exit_code_message("deliver without from should exit 1 when resolution fails", -1, 1),
             "deliver without from should exit 1 when resolution fails"},
            {"native_list_empty", exit_code_message("list empty should exit 0", -1, 0),
             "list empty should exit 0"},
            {"native_live_psyche_download_without_self_id_resolution_error",
             exit_code_message("psyche-download without self_id should exit 1 when resolution fails", -1, 1),
             "psyche-download without self_id should exit 1 when resolution fails"},
            {"native_live_signoff_with_true_as_first_arg",
             exit_code_message("signoff true should exit 1 when resolution fails", -1, 1),
             "signoff true should exit 1 when resolution fails"},
            {"native_poll_and_deliver", "deliver should confirm SENT:p2ptest, got: ",
             "deliver should confirm SENT:p2ptest, got: {}"},
            {"native_reboot_without_id_resolution_error",
             exit_code_message("reboot without id should exit 1 when resolution fails", -1, 1),
             "reboot without id should exit 1 when resolution fails"},
            {"native_reply", "reply stderr should contain REPLIED or NO_MESSAGES, got: ",
             "reply stderr should contain REPLIED or NO_MESSAGES, got: {}"},
            {"native_reply_without_my_id_resolution_error",
             exit_code_message("reply without my_id should exit 1 when resolution fails", -1, 1),
             "reply without my_id should exit 1 when resolution fails"},
            {"native_send_without_from_resolution_error",
             exit_code_message("send without from should exit 1 when resolution fails", -1, 1),
             "send without from should exit 1 when resolution fails"},
            {"native_session_resume_empty",
             exit_code_message("session-resume empty should exit 0", -1, 0),
             "session-resume empty should exit 0"},
            {"native_session_resume_skip_worker",
             "session-resume should include normal perch 'testbird', got: ",
             "session-resume should include normal perch 'testbird', got: {}"},
            {"native_setup", exit_code_message("setup should exit 0", -1, 0), "setup should exit 0"},
            {"native_spool_fallback", exit_code_message(-1, 0)},
            {"native_stop_all", exit_code_message("stop --all should exit 0", -1, 0),
             "stop --all should exit 0"},
            {"native_stop_nonexistent",
             "stop_nonexistent stderr should contain 'STOPPED:nosuchid', got: ",
             "stop_nonexistent stderr should contain 'STOPPED:nosuchid', got: {}"}}},
    };
    // clang-format on
}

class HostileTool : public testing::TestWithParam<HostileCase> {};

TEST_P(HostileTool, ReportsExactlyTheBrokenChecks) {
    const HostileCase& c = GetParam();
    const auto outcome = run_against(faulty(std::string(c.fault)));
    const auto report = selftest::expect_run(outcome, ExpectedReport{.failures = c.failures});
    ASSERT_TRUE(report);
    // Only messages reach the report, never a tool's output as such.
    EXPECT_LT(outcome.output.value().stdout_bytes.size(), 64u * 1024u);
}

INSTANTIATE_TEST_SUITE_P(Faults, HostileTool, testing::ValuesIn(hostile_cases()),
                         test_support::CaseLabel());

// ---- A poller stalled on its standard error --------------------------------

// Whether a process with this id still exists (a zombie counts).
bool process_exists(int pid) { return ::kill(pid, 0) == 0 || errno == EPERM; }

// The poller of the deferred-send test blocks on a full standard error that
// nobody reads, while a child of it waits and hands the messages over on the
// shared standard output. The test sees the poller running past the wake
// limit, stops it and fails with what the reader collected; the program
// neither hangs nor leaves the poller behind.
TEST(HostilePoller, StalledOnItsStandardErrorIsStoppedAtTheWakeLimit) {
    const auto pid_dir = process::TempDir::create();
    ASSERT_TRUE(pid_dir.ok()) << pid_dir.error().message();
    auto launch = faulty("poll-parent-stalls-on-stderr");
    launch.env.emplace_back(selftest::kPidRecordDirVariable, pid_dir.value().path().string());

    const auto outcome = run_against(launch);
    selftest::expect_run(
        outcome,
        ExpectedReport{
            .failures = {{"deferred_send_does_not_wake_idle_poll",
                          "normal send did not wake poll within 2 s; captured stdout: "
                          "DEFERRED_NOTICE\n__REPLY_TO__:notifier\nREAL_MESSAGE\n"
                          "__REPLY_TO__:notifier\n",
                          "normal send did not wake poll within 2 s; captured stdout: {}"}}});

    std::vector<int> pollers;
    for (const auto& entry : std::filesystem::directory_iterator(pid_dir.value().path())) {
        pollers.push_back(std::stoi(entry.path().filename().string()));
    }
    ASSERT_EQ(pollers.size(), 1u) << "the stalled poller should have run once";
    const bool still_there = process_exists(pollers[0]);
    if (still_there) {
        ::kill(pollers[0], SIGKILL);
    }
    EXPECT_FALSE(still_there) << "the stalled poller " << pollers[0] << " was not stopped";
}

// ---- Output pipes held open by a grandchild --------------------------------

// The offset just after the result line of `test`, or npos.
std::size_t result_line_end(std::string_view report, std::string_view test) {
    const std::string line = "test " + std::string(test) + " ... ok\n";
    const auto at = report.find(line);
    return at == std::string_view::npos ? at : at + line.size();
}

// list, native_deliver's deliver and every poller leave a grandchild that
// holds their output pipes for kOutputHoldTime after they end. A run to
// completion and a wait for a poller end only when the streams end, so every
// check sees the whole output and passes. Measured from outside: each affected
// test's result line comes no sooner than its held run could have ended had
// the program waited for the streams (the fixed pauses of the poll tests, plus
// the hold).
TEST(HeldOutputPipes, TheRunEndsWhenTheStreamsEnd) {
    // Five threads: the four held tests that come before native_spool_fallback
    // in registry order leave a thread for the rest, so all held runs overlap,
    // yet no more tools start at once than on a usual machine (the poll tests
    // rely on a 500 ms pause for their poller to get ready).
    const auto outcome = run_against(faulty("output-held-by-grandchild", {"--test-threads", "5"}));
    const auto report = selftest::expect_run(outcome, ExpectedReport{});
    ASSERT_TRUE(report);
    const auto& run = outcome.output.value();

    constexpr auto kHold = selftest::kOutputHoldTime;
    struct Bound {
        std::string_view test;
        std::chrono::milliseconds at_least;
    };
    const Bound bounds[] = {
        {"native_list_empty", kHold},
        {"native_deliver", kHold},
        {"native_poll_and_deliver", 500ms + kHold},
        {"native_spool_fallback", kHold},
        {"deferred_send_does_not_wake_idle_poll", 2000ms + kHold},
    };
    for (const auto& bound : bounds) {
        const auto end = result_line_end(run.stdout_bytes, bound.test);
        ASSERT_NE(end, std::string::npos) << bound.test;
        const auto arrived = run.arrival_of(end - 1);
        EXPECT_GE(arrived, bound.at_least)
            << bound.test << " was reported "
            << std::chrono::duration_cast<std::chrono::milliseconds>(arrived).count()
            << " ms after the start, before its tool's streams can have ended";
    }
}

}  // namespace
