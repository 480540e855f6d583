// What every run against a hostile tool must show, checked with GoogleTest:
// the program ended by itself (no hang), was not killed by a signal, exited
// with the status its results call for, left no sandbox behind, wrote nothing
// to its own standard error and a well-formed report in valid UTF-8; and, per
// test, the result and the exact failure message at its true location.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "selftest/hostile_run.hpp"
#include "selftest/report.hpp"

namespace selftest {

// The 22 scenario tests in registry order.
extern const std::array<std::string_view, 22> kScenarioTests;

struct ExpectedFailure {
    std::string_view test;
    std::string message;  // exactly as reported, line feeds included
    // The message as written in the test source, which the call at the
    // reported location must carry; empty for a check_exit without a message.
    std::string_view source_message = {};
};

// The three lines of an exit-code assertion.
std::string exit_code_message(std::string_view message, int left, int right);
// The same for a check that gives no message of its own.
std::string exit_code_message(int left, int right);

struct ExpectedReport {
    std::vector<std::string_view> selected{kScenarioTests.begin(), kScenarioTests.end()};
    std::vector<ExpectedFailure> failures = {};
    std::size_t filtered_out = 0;
    // Tests expected to get the 60-second warning, once each.
    std::vector<std::string_view> running_long = {};
};

// Checks `outcome` against `expected` with non-fatal GoogleTest failures.
// Returns the report for further checks, or nothing when there is none to check.
std::optional<Report> expect_run(const HostileOutcome& outcome, const ExpectedReport& expected);

// The program's output for a failure message.
std::string describe(const WatchedOutput& output);

}  // namespace selftest
