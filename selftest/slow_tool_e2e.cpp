// The test program against a slow tool: `list` sleeps for longer than the
// harness's 60-second deadline, then behaves normally. With more than one
// thread the harness warns once about native_list_empty while it runs; with
// one thread it never warns. Both runs start at once, so the case costs one
// slow `list`, about a minute. Each has a private TMPDIR and a watchdog.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "selftest/hostile_expect.hpp"
#include "selftest/hostile_faults.hpp"
#include "selftest/hostile_run.hpp"
#include "selftest/suite_run.hpp"

namespace {

using namespace std::chrono_literals;
using selftest::ExpectedReport;
using selftest::HostileLaunch;
using selftest::HostileRun;

constexpr std::string_view kSlowTest = "native_list_empty";
// Twice the slow run, and more: a slow run must not pass for a hung one.
constexpr auto kDeadline = 4 * selftest::kSlowListDelay;

HostileLaunch slow_list(std::vector<std::string> args) {
    return HostileLaunch{.program = NATIVE_ROOK_FAULTY_PATH,
                         .fault = "list-sleeps-61s",
                         .args = std::move(args),
                         .deadline = kDeadline};
}

long long whole_seconds(std::chrono::steady_clock::duration duration) {
    return std::chrono::duration_cast<std::chrono::seconds>(duration).count();
}

TEST(SlowTool, WarnsOnceWithSeveralThreadsAndNeverWithOne) {
    const auto listed = selftest::listed_tests(NATIVE_ROOK_FAULTY_PATH);
    ASSERT_TRUE(listed.ok()) << listed.error().message();
    const std::size_t others = listed.value().size() - 1;
    auto parallel = HostileRun::start(slow_list({"--test-threads", "4"}));
    ASSERT_TRUE(parallel.ok()) << parallel.error().message();
    auto serial =
        HostileRun::start(slow_list({"--test-threads", "1", "native_list_empty", "native_stop"}));
    ASSERT_TRUE(serial.ok()) << serial.error().message();
    const auto parallel_outcome = parallel.value().finish();
    const auto serial_outcome = serial.value().finish();

    // Four threads: the other tests finish long before the deadline, then the
    // warning, then native_list_empty's own line.
    const auto parallel_report =
        selftest::expect_run(parallel_outcome, ExpectedReport{.running_long = {kSlowTest}});
    if (parallel_report) {
        const auto& report = *parallel_report;
        ASSERT_EQ(report.results.size(), others + 1);
        ASSERT_EQ(report.long_running.size(), 1u);
        EXPECT_EQ(report.long_running[0].results_before, others)
            << "the warning should follow the other " << others << " result lines";
        EXPECT_EQ(report.results.back().name, kSlowTest)
            << "native_list_empty's line should follow the warning";

        const auto& run = parallel_outcome.output.value();
        const std::string warning = "test native_list_empty has been running for over 60 seconds\n";
        const auto warned_at = run.stdout_bytes.find(warning);
        ASSERT_NE(warned_at, std::string::npos);
        // The test started no sooner than the program did.
        EXPECT_GE(run.arrival_of(warned_at), 60s)
            << "warned after " << whole_seconds(run.arrival_of(warned_at)) << " s";
    }

    // One thread: native_list_empty runs first (registry order), its line is
    // begun before it runs and ended after the slow list; no warning at all.
    const auto serial_report = selftest::expect_run(
        serial_outcome,
        ExpectedReport{.selected = std::vector<std::string>{"native_list_empty", "native_stop_all",
                                                            "native_stop_nonexistent"}});
    if (serial_report) {
        const auto& run = serial_outcome.output.value();
        EXPECT_EQ(run.stdout_bytes.find("has been running"), std::string::npos);
        const std::string begun = "test native_list_empty ... ";
        const auto begun_at = run.stdout_bytes.find(begun);
        ASSERT_NE(begun_at, std::string::npos);
        const auto ended_at = begun_at + begun.size();
        ASSERT_EQ(run.stdout_bytes.substr(ended_at, 3), "ok\n");
        // The slow list alone lasts 61 s; a second is left for the jitter of
        // noting when output arrives.
        const auto gap = run.arrival_of(ended_at) - run.arrival_of(ended_at - 1);
        EXPECT_GE(gap, selftest::kSlowListDelay - 1s)
            << "\"" << begun << "\" was printed only " << whole_seconds(gap)
            << " s before the result, so not before the test ran";
    }
}

}  // namespace
