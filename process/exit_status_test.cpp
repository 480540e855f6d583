/*
 * Feeds hand-built wait statuses to ExitStatus and checks its accessors and description against a
 * table. Each row becomes one named test, so a new kind of status needs only a new row.
 */
#include "process/exit_status.hpp"

#include <gtest/gtest.h>

#include <string>

#include "test_support/case_label.hpp"

namespace process {
namespace {

using test_support::PrintTo;

struct StatusCase {
    const char* label;
    int raw;  // as waitpid reports it on Linux
    bool exited;
    int exit_code;
    int signal;
    bool success;
    std::string description;
};

// Linux keeps the exit code in the second byte, so code 3 is 3 << 8 = 768. A fatal signal sits in
// the low seven bits with 0x80 as the core dump flag: 0x80 | 11 = 139.
const StatusCase kStatusCases[] = {
    {"exit_0", 0 << 8, true, 0, 0, true, "exit status: 0"},
    {"exit_1", 1 << 8, true, 1, 0, false, "exit status: 1"},
    {"exit_3", 3 << 8, true, 3, 0, false, "exit status: 3"},
    {"exit_255", 255 << 8, true, 255, 0, false, "exit status: 255"},
    {"sigkill", 9, false, -1, 9, false, "signal: 9 (SIGKILL)"},
    {"sigterm", 15, false, -1, 15, false, "signal: 15 (SIGTERM)"},
    {"sigsegv_core", 0x80 | 11, false, -1, 11, false, "signal: 11 (SIGSEGV) (core dumped)"},
    {"realtime_signal", 40, false, -1, 40, false, "signal: 40"},
};

class WaitStatus : public ::testing::TestWithParam<StatusCase> {};

TEST_P(WaitStatus, ReportsCodeSignalAndDescription) {
    const StatusCase& c = GetParam();
    const ExitStatus status(c.raw);
    EXPECT_EQ(status.exited(), c.exited);
    // Every row ends in one of the two ways, so the one flag gives both expectations.
    EXPECT_EQ(status.signaled(), !c.exited);
    EXPECT_EQ(status.exit_code(), c.exit_code);
    EXPECT_EQ(status.signal(), c.signal);
    EXPECT_EQ(status.success(), c.success);
    EXPECT_EQ(status.describe(), c.description);
}

INSTANTIATE_TEST_SUITE_P(WaitStatuses, WaitStatus, ::testing::ValuesIn(kStatusCases),
                         test_support::CaseLabel());

}  // namespace
}  // namespace process
