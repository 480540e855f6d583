/*
 * Checks the comparison of a finished child with what was expected of it, down to the exact
 * message text. No child is started: a table pairs each expectation with an output made by hand
 * from a wait status and two strings. One loop passes every pair to the comparison and holds the
 * answer against the row's text, or against nothing where the two agree.
 */
#include "stress/short_run.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <csignal>
#include <optional>
#include <string>

namespace stress {
namespace {

// Takes a raw wait status, not an exit code: W_EXITCODE(3, 0) is exit code 3, W_EXITCODE(0,
// SIGTERM) a death by SIGTERM, and a plain 0 a normal exit with code 0.
process::Output finished(int wait_status, std::string out, std::string err) {
    return {process::ExitStatus(wait_status), std::move(out), std::move(err)};
}

// The last row differs in all three parts at once, which pins their order in the message: end,
// stdout, stderr.
TEST(Mismatch, NamesEveryDifferenceOfEndAndBytes) {
    struct Case {
        const char* label;
        Expected expected;
        process::Output actual;
        std::optional<std::string> problem;
    };
    // clang-format off
    const Case cases[] = {
        {"same bytes and code",
         {"abc", "xy", ExpectedEnd::exits_with(3)}, finished(W_EXITCODE(3, 0), "abc", "xy"),
         std::nullopt},
        {"same signal",
         {"", "", ExpectedEnd::killed_by(SIGTERM)}, finished(W_EXITCODE(0, SIGTERM), "", ""),
         std::nullopt},
        {"one byte of stdout",
         {"abc", "", ExpectedEnd::exits_with(0)}, finished(0, "axc", ""),
         "stdout: expected 3 bytes, got 3, first difference at byte 1 (expected 0x62, got 0x78)"},
        {"stderr cut short",
         {"", "xyz", ExpectedEnd::exits_with(0)}, finished(0, "", "xy"),
         "stderr: expected 3 bytes, got 2, equal for the first 2"},
        {"stdout longer",
         {"", "", ExpectedEnd::exits_with(0)}, finished(0, "\xff", ""),
         "stdout: expected 0 bytes, got 1, equal for the first 0"},
        {"exit code",
         {"", "", ExpectedEnd::exits_with(0)}, finished(W_EXITCODE(1, 0), "", ""),
         "ended with exit status: 1, expected exit status: 0"},
        {"signal instead of exit",
         {"", "", ExpectedEnd::exits_with(0)}, finished(W_EXITCODE(0, SIGKILL), "", ""),
         "ended with signal: 9 (SIGKILL), expected exit status: 0"},
        {"exit instead of signal",
         {"", "", ExpectedEnd::killed_by(SIGTERM)}, finished(0, "", ""),
         "ended with exit status: 0, expected signal: 15"},
        {"other signal",
         {"", "", ExpectedEnd::killed_by(SIGTERM)}, finished(W_EXITCODE(0, SIGINT), "", ""),
         "ended with signal: 2 (SIGINT), expected signal: 15"},
        {"code, stdout and stderr at once",
         {"a", "b", ExpectedEnd::exits_with(0)}, finished(W_EXITCODE(2, 0), "c", ""),
         "ended with exit status: 2, expected exit status: 0; "
         "stdout: expected 1 bytes, got 1, first difference at byte 0 (expected 0x61, got 0x63); "
         "stderr: expected 1 bytes, got 0, equal for the first 0"},
    };
    // clang-format on
    for (const Case& c : cases) {
        // Comparing the optionals fails both for a missed difference and for one reported where
        // none exists; the label tells which row it was.
        EXPECT_EQ(mismatch(c.expected, c.actual), c.problem) << c.label;
    }
}

}  // namespace
}  // namespace stress
