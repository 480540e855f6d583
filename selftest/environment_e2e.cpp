// How the test program behaves in its environment: a session id set where it
// is launched, and the system temporary directory it puts its sandboxes in.

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <string_view>

#include "process/temp_dir.hpp"
#include "selftest/report.hpp"
#include "selftest/suite_run.hpp"
#include "test_support/case_label.hpp"

namespace {

using test_support::PrintTo;

using selftest::describe;

constexpr std::string_view kResolutionError = "Could not determine your perch";
constexpr std::string_view kLaunchSessionId = "e2e-launching-shell-session";

// A session id in the launching shell reaches every run that does not remove
// it. With the fault that trusts that id, the identity tests still pass only
// because they remove it from the tool's environment.
struct LaunchCase {
    std::string_view label;
    std::string_view fault;  // empty: none
};

class SessionIdInLaunchEnvironment : public testing::TestWithParam<LaunchCase> {};

TEST_P(SessionIdInLaunchEnvironment, AllTestsStillPass) {
    const auto listed = selftest::listed_tests(NATIVE_ROOK_FAULTY_PATH);
    ASSERT_TRUE(listed.ok()) << listed.error().message();
    const std::size_t count = listed.value().size();
    auto command = selftest::clean_command(NATIVE_ROOK_FAULTY_PATH);
    command.env("ROOK_SESSION_ID", std::string(kLaunchSessionId));
    if (!GetParam().fault.empty()) {
        command.env("ROOK_FAULT", std::string(GetParam().fault));
    }
    const auto result = command.output();
    ASSERT_TRUE(result.ok()) << result.error().message();
    const auto& run = result.value();
    EXPECT_EQ(run.exit_code(), 0) << describe(run);
    const auto parsed = selftest::parse_report(run.stdout_bytes);
    ASSERT_TRUE(parsed.report) << parsed.error << "\n" << describe(run);
    EXPECT_EQ(parsed.report->results.size(), count);
    for (const auto& line : parsed.report->results) {
        EXPECT_EQ(line.word, "ok") << line.name;
    }
    EXPECT_TRUE(selftest::summary_matches(parsed.report->summary,
                                          selftest::summary_head({.passed = count})))
        << parsed.report->summary;
}

INSTANTIATE_TEST_SUITE_P(Faults, SessionIdInLaunchEnvironment,
                         testing::Values(LaunchCase{"no_fault", ""},
                                         LaunchCase{"trust_session_env",
                                                    "identity-trust-session-env"}),
                         test_support::CaseLabel());

// The contrast: the same fault, called the way native_send_without_from_
// resolution_error calls the tool but with the session id left in place,
// takes that id for the caller and shows no resolution error, which that test
// would catch. The stand-in itself still shows the error, since no perch
// belongs to that session.
struct DirectSendCase {
    std::string_view label;
    std::string_view fault;
    bool session_id_present;
    bool expect_resolution_error;
};

class SendWithoutSender : public testing::TestWithParam<DirectSendCase> {};

TEST_P(SendWithoutSender, ShowsTheResolutionErrorOnlyWhenItShould) {
    const auto home = process::TempDir::create();
    ASSERT_TRUE(home.ok()) << home.error().message();
    const auto& path = home.value().path();
    auto command = selftest::clean_command(FAULT_ROOK_PATH);
    if (!GetParam().fault.empty()) {
        command.env("ROOK_FAULT", std::string(GetParam().fault));
    }
    command.env("HOME", path.string())
        .env("USERPROFILE", path.string())
        .env("NST_HOME", (path / ".nst").string())
        .args({"send", "sometarget"})
        .stdin_bytes("send body\n");
    if (GetParam().session_id_present) {
        command.env("ROOK_SESSION_ID", std::string(kLaunchSessionId));
    }
    const auto result = command.output();
    ASSERT_TRUE(result.ok()) << result.error().message();
    const auto& run = result.value();
    const bool shows_error = run.stderr_bytes.find(kResolutionError) != std::string::npos;
    EXPECT_EQ(shows_error, GetParam().expect_resolution_error) << describe(run);
    if (GetParam().expect_resolution_error) {
        EXPECT_EQ(run.exit_code(), 1) << describe(run);
    }
}

INSTANTIATE_TEST_SUITE_P(Direct, SendWithoutSender,
                         testing::Values(DirectSendCase{"fault_with_session_id",
                                                        "identity-trust-session-env", true, false},
                                         DirectSendCase{"fault_without_session_id",
                                                        "identity-trust-session-env", false, true},
                                         DirectSendCase{"stand_in_with_session_id", "", true,
                                                        true}),
                         test_support::CaseLabel());

// Every sandbox is removed when its test ends, the failed test's included.
// The fault shows the tool's home in native_setup's failure message, which
// proves that the sandboxes really were made in the given directory.
TEST(TemporaryDirectory, IsLeftEmptyAfterARunWithAFailedTest) {
    const auto tmp = process::TempDir::create();
    ASSERT_TRUE(tmp.ok()) << tmp.error().message();
    const auto& private_tmp = tmp.value().path();

    auto command = selftest::clean_command(NATIVE_ROOK_FAULTY_PATH);
    command.env("TMPDIR", private_tmp.string()).env("ROOK_FAULT", "setup-home-in-error");
    const auto result = command.output();
    ASSERT_TRUE(result.ok()) << result.error().message();
    const auto& run = result.value();
    EXPECT_EQ(run.exit_code(), 101) << describe(run);

    const auto parsed = selftest::parse_report(run.stdout_bytes);
    ASSERT_TRUE(parsed.report) << parsed.error << "\n" << describe(run);
    ASSERT_EQ(parsed.report->captured.size(), 1u) << describe(run);
    EXPECT_EQ(parsed.report->captured[0].name, "native_setup");
    const auto failure = selftest::parse_failure_text(parsed.report->captured[0].text);
    ASSERT_TRUE(failure.failure) << failure.error;

    const std::string head =
        "setup stderr should contain 'READY:testid', got: set up testid under ";
    const auto& message = failure.failure->message;
    ASSERT_TRUE(message.starts_with(head) && message.ends_with("\n")) << message;
    const std::filesystem::path sandbox =
        message.substr(head.size(), message.size() - head.size() - 1);
    EXPECT_EQ(sandbox.parent_path(), private_tmp) << sandbox;
    EXPECT_TRUE(sandbox.filename().string().starts_with(".tmp")) << sandbox;
    EXPECT_FALSE(std::filesystem::exists(sandbox)) << sandbox;

    std::error_code error;
    EXPECT_TRUE(std::filesystem::is_empty(private_tmp, error)) << "left behind in " << private_tmp;
    EXPECT_FALSE(error) << error.message();
}

}  // namespace
