// The test program built against a tool path that names no file: every test
// fails with its own start-failure message, and the run still completes and
// reports.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <string_view>

#include "selftest/report.hpp"
#include "selftest/suite_run.hpp"

namespace {

using selftest::describe;

// The message of each test's first run, which is the one that cannot start.
const std::map<std::string, std::string, std::less<>>& first_run_messages() {
    // Built on the first call and shared by later ones, so returning a reference is sound. The
    // keys are test names as the report prints them. The transparent std::less<> allows a lookup
    // by string view without making a std::string.
    static const std::map<std::string, std::string, std::less<>> messages = {
        {"deferred_send_does_not_wake_idle_poll", "failed to spawn poll parent"},
        {"native_cleanup_session_empty", "failed to run rook cleanup-session"},
        {"native_deliver", "setup recvr failed"},
        {"native_deliver_no_target", "deliver_no_target failed"},
        {"native_deliver_with_both_args_backward_compat", "setup failed"},
        {"native_deliver_without_from_arg_resolution_error", "setup failed"},
        {"native_list_empty", "failed to run rook list"},
        {"native_live_commune_with_explicit_id", "setup failed"},
        {"native_live_commune_without_self_id_resolution_error", "commune without self_id failed"},
        {"native_live_psyche_download_without_self_id_resolution_error",
         "psyche-download without self_id failed"},
        {"native_live_signoff_with_true_as_first_arg", "signoff true failed"},
        {"native_poll_and_deliver", "failed to spawn poll"},
        {"native_reboot_without_id_resolution_error", "reboot without id failed"},
        // Its preparatory runs carry no message of their own.
        {"native_reply", "the operation returned an error"},
        {"native_reply_without_my_id_resolution_error", "reply without my_id failed"},
        {"native_send_without_from_resolution_error", "send without from failed"},
        {"native_session_resume_empty", "failed to run rook session-resume"},
        {"native_session_resume_skip_worker", "failed to run rook session-resume"},
        {"native_setup", "failed to run rook setup testid"},
        {"native_spool_fallback", "setup spooltest failed"},
        {"native_stop_all", "failed to run rook stop --all"},
        {"native_stop_nonexistent", "failed to run rook stop nosuchid"},
    };
    return messages;
}

// Two macros matter here: NATIVE_ROOK_MISSING_TOOL_PATH is the test program that gets run, while
// NATIVE_ROOK_MISSING_TOOL is the tool name its messages must contain.
TEST(MissingTool, EveryTestFailsWithItsOwnStartFailureMessage) {
    const auto listed = selftest::listed_tests(NATIVE_ROOK_MISSING_TOOL_PATH);
    ASSERT_TRUE(listed.ok()) << listed.error().message();
    const std::size_t count = listed.value().size();
    const auto result = selftest::clean_command(NATIVE_ROOK_MISSING_TOOL_PATH).output();
    ASSERT_TRUE(result.ok()) << result.error().message();
    const auto& run = result.value();
    // Checking the exact code, not just a nonzero one, tells a run that finished and reported
    // failures from one that ended in some other way.
    EXPECT_EQ(run.exit_code(), 101) << describe(run);

    const auto parsed = selftest::parse_report(run.stdout_bytes);
    ASSERT_TRUE(parsed.report) << parsed.error << "\n" << describe(run);
    const auto& report = *parsed.report;
    // Without this size check, a report with no result lines would pass the loop below, which
    // would have nothing to look at.
    EXPECT_EQ(report.results.size(), count);
    for (const auto& line : report.results) {
        EXPECT_EQ(line.word, "FAILED") << line.name;
    }
    EXPECT_TRUE(
        selftest::summary_matches(report.summary, selftest::summary_head({.failed = count})))
        << report.summary;

    // One captured block is required per listed test. This is an ASSERT because the loop below
    // checks only the blocks that exist, so a missing one would go unnoticed there.
    ASSERT_EQ(report.captured.size(), count) << describe(run);
    for (const auto& block : report.captured) {
        SCOPED_TRACE(block.name);
        // A new scenario needs an entry in first_run_messages(): a name not found there ends the
        // whole test at the next line, leaving the remaining blocks unchecked.
        const auto expected = first_run_messages().find(block.name);
        ASSERT_NE(expected, first_run_messages().end());
        const auto failure = selftest::parse_failure_text(block.text);
        ASSERT_TRUE(failure.failure) << failure.error << "\n" << block.text;
        EXPECT_EQ(failure.failure->file, "tests/native_rook.cpp");
        // "<message>: <description naming the missing program and the cause>"
        const std::string head = expected->second + ": ";
        // rfind with position 0 can match only at the very start, so it returns 0 for a message
        // that begins with head and npos otherwise. For native_stop_all, head is "failed to run
        // rook stop --all: ".
        EXPECT_EQ(failure.failure->message.rfind(head, 0), 0u) << failure.failure->message;
        EXPECT_NE(failure.failure->message.find(NATIVE_ROOK_MISSING_TOOL), std::string::npos)
            << failure.failure->message;
        EXPECT_NE(failure.failure->message.find("No such file or directory"), std::string::npos)
            << failure.failure->message;
    }
}

}  // namespace
