// What every run against a hostile tool must show, checked with GoogleTest:
// the program ended by itself (no hang), was not killed by a signal, exited
// with the status its results call for, left no sandbox behind, wrote nothing
// to its own standard error and a well-formed report in valid UTF-8; and, per
// test, the result and the exact failure message at its true location. The
// runs are runs of native_rook_faulty: the tests it lists are the ones a run
// that selects them all must report.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "selftest/hostile_run.hpp"
#include "selftest/report.hpp"

namespace selftest {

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
    // The tests that the run selects; the rest of those the program lists
    // count as filtered out. Unset: every test it lists.
    std::optional<std::vector<std::string>> selected = std::nullopt;
    std::vector<ExpectedFailure> failures = {};
    // Tests expected to get the 60-second warning, once each.
    std::vector<std::string_view> running_long = {};
};

// Checks `outcome` against `expected` with non-fatal GoogleTest failures.
// Returns the report for further checks, or nothing when there is none to check.
std::optional<Report> expect_run(const HostileOutcome& outcome, const ExpectedReport& expected);

// The program's output for a failure message.
std::string describe(const WatchedOutput& output);

}  // namespace selftest
