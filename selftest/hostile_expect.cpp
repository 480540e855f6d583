/*
 * Compares one finished run of the test program with the results a caller expects and records each
 * mismatch as a GoogleTest failure. expect_run drives it: it checks how the process ended, parses
 * standard output into a Report, works out from the program's own list which tests should have
 * run, and hands these to a helper for each section of the report. The helpers look up a test's
 * expectation through failure_for, where finding none means that the test should pass. An ASSERT
 * in a helper leaves that helper alone, so its caller carries on.
 */
#include "selftest/hostile_expect.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "base/utf8.hpp"
#include "selftest/call_site.hpp"
#include "selftest/suite_run.hpp"
#include "test_support/scenario_source.hpp"

#ifndef NATIVE_ROOK_FAULTY_PATH
#error "NATIVE_ROOK_FAULTY_PATH must name the built native_rook_faulty"
#endif

namespace selftest {
namespace {

constexpr std::string_view kSourceFile = "tests/native_rook.cpp";

// The pointer leads into expected.failures, so it holds only while that vector lives unchanged.
// With two entries for one test, the first is returned.
const ExpectedFailure* failure_for(const ExpectedReport& expected, std::string_view test) {
    const auto found = std::find_if(expected.failures.begin(), expected.failures.end(),
                                    [test](const ExpectedFailure& f) { return f.test == test; });
    return found == expected.failures.end() ? nullptr : &*found;
}

// The reported location must be that of a check call carrying the message.
void expect_located_at_its_check(const FailureText& failure, const ExpectedFailure& expected) {
    const auto& source = test_support::scenario_source();
    ASSERT_FALSE(source.empty()) << test_support::scenario_source_path() << " is empty";
    const auto call = call_at(source, failure.line, failure.column);
    ASSERT_TRUE(call.call) << expected.test << ": " << call.error;
    // Without a source message there is no literal to look for, so the name of the called check
    // has to do.
    if (expected.source_message.empty()) {
        EXPECT_EQ(call.call->callee, "check_exit") << expected.test;
        return;
    }
    const auto& literals = call.call->literals;
    // The message may be any of the call's literals, so its place among the arguments does not
    // matter.
    EXPECT_NE(std::find(literals.begin(), literals.end(), expected.source_message), literals.end())
        << expected.test << ": the call " << call.call->callee << " at " << failure.line << ":"
        << failure.column << " does not carry \"" << expected.source_message << "\"";
}

// The tests that a run selects, and how many of those the program lists it
// leaves out.
struct Selected {
    std::vector<std::string> names;
    std::size_t filtered_out = 0;
};

Selected selected_of(const ExpectedReport& expected, const std::vector<std::string>& listed) {
    const std::vector<std::string> names = expected.selected.value_or(listed);
    // The difference is unsigned, so expected.selected must not name more tests than the program
    // lists. With 10 listed and 4 selected, 6 count as filtered out; with selected unset, both
    // sizes are equal and the result is 0.
    return {names, listed.size() - names.size()};
}

void expect_results(const Report& report, const Selected& selected, const ExpectedReport& expected,
                    const std::string& context) {
    std::vector<std::string> names;
    for (const auto& line : report.results) {
        names.push_back(line.name);
        EXPECT_NE(std::find(selected.names.begin(), selected.names.end(), line.name),
                  selected.names.end())
            << "a result for a test that was not selected: " << line.name;
        const bool fails = failure_for(expected, line.name) != nullptr;
        EXPECT_EQ(line.word, fails ? "FAILED" : "ok") << "test " << line.name << context;
    }
    // Sorting brings equal names together for adjacent_find. Membership, uniqueness and count only
    // prove together that each selected test was reported once: for a, b, c selected and a, a, b
    // reported, the count of 3 is right and each name is selected, so the duplicate alone gives
    // the missing c away.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end())
        << "a test reported twice" << context;
    EXPECT_EQ(names.size(), selected.names.size()) << context;

    std::vector<std::string> failing;
    failing.reserve(expected.failures.size());
    for (const auto& failure : expected.failures) {
        failing.emplace_back(failure.test);
    }
    // Only the expected names are sorted. The report's list is compared as it stands, so the
    // program must print its failed tests in sorted order, whatever order the caller gave.
    std::sort(failing.begin(), failing.end());
    EXPECT_EQ(report.failed_list, failing);
}

void expect_summary(const Report& report, const Selected& selected,
                    const ExpectedReport& expected) {
    const auto failed = expected.failures.size();
    // Each expected failure must belong to a selected test, or the unsigned passed count comes out
    // wrong. With 10 listed, 4 selected and 1 expected to fail, the head says 3 passed, 1 failed
    // and 6 filtered out.
    const std::string head = summary_head({.passed = selected.names.size() - failed,
                                           .failed = failed,
                                           .filtered_out = selected.filtered_out});
    EXPECT_TRUE(summary_matches(report.summary, head))
        << report.summary << "\nexpected to begin with: " << head;
}

void expect_long_running(const Report& report, const ExpectedReport& expected) {
    std::vector<std::string> warned;
    for (const auto& line : report.long_running) {
        warned.push_back(line.name);
        EXPECT_EQ(line.seconds, 60u) << line.name;
    }
    std::vector<std::string> wanted(expected.running_long.begin(), expected.running_long.end());
    // Both sides are sorted because the order of the warnings is not checked. Repeated names stay
    // in, so a test warned about twice does not match a single expected entry.
    std::sort(warned.begin(), warned.end());
    std::sort(wanted.begin(), wanted.end());
    EXPECT_EQ(warned, wanted) << "tests warned about as running long";
}

void expect_failure_texts(const Report& report, const ExpectedReport& expected) {
    // Blocks are matched by name and not by position, so this count is what notices a failing test
    // without any captured output.
    ASSERT_EQ(report.captured.size(), expected.failures.size());
    for (const auto& block : report.captured) {
        const ExpectedFailure* wanted = failure_for(expected, block.name);
        if (wanted == nullptr) {
            ADD_FAILURE() << "captured output of a test that should pass: " << block.name << "\n"
                          << block.text;
            continue;
        }
        // Text that does not parse has no fields to compare, so it is shown whole and the loop
        // goes on to the next block.
        const auto failure = parse_failure_text(block.text);
        if (!failure.failure) {
            ADD_FAILURE() << block.name << ": " << failure.error << "\n" << block.text;
            continue;
        }
        EXPECT_EQ(failure.failure->thread_name, block.name);
        EXPECT_EQ(failure.failure->file, kSourceFile) << block.name;
        EXPECT_EQ(failure.failure->message, wanted->message) << block.name;
        expect_located_at_its_check(*failure.failure, *wanted);
    }
}

}  // namespace

// For the message "bad" with 1 and 0 this gives the first line ending in "failed: bad", then "
// left: 1" and " right: 0". The uneven indents line up the colons and must stay, since reported
// messages are compared exactly.
std::string exit_code_message(std::string_view message, int left, int right) {
    return "assertion `left == right` failed: " + std::string(message) +
           "\n  left: " + std::to_string(left) + "\n right: " + std::to_string(right);
}

std::string exit_code_message(int left, int right) {
    return "assertion `left == right` failed\n  left: " + std::to_string(left) +
           "\n right: " + std::to_string(right);
}

// Starts with a line feed so that it can be appended straight to a failure message. The lossy
// decoding keeps that message readable when a stream holds invalid UTF-8.
std::string describe(const WatchedOutput& output) {
    return "\n" + output.status.describe() + "\n--- stdout ---\n" +
           base::decode_utf8_lossy(output.stdout_bytes) + "\n--- stderr ---\n" +
           base::decode_utf8_lossy(output.stderr_bytes);
}

std::optional<Report> expect_run(const HostileOutcome& outcome, const ExpectedReport& expected) {
    // Checked before the output, so leftovers are reported even for a run that gave none. The
    // front() call is evaluated only when the expectation fails, that is, when the list has an
    // entry.
    EXPECT_TRUE(outcome.left_behind.empty())
        << "left behind in the private TMPDIR: " << outcome.left_behind.front();
    if (!outcome.output.ok()) {
        ADD_FAILURE() << outcome.output.error().message();
        return std::nullopt;
    }
    const WatchedOutput& run = outcome.output.value();
    const std::string context = describe(run);

    EXPECT_FALSE(run.status.signaled()) << "the program crashed" << context;
    // One expected failure is enough to call for 101 instead of 0, however many there are.
    EXPECT_EQ(run.status.exit_code(), expected.failures.empty() ? 0 : 101) << context;
    EXPECT_EQ(run.stderr_bytes, "") << context;
    EXPECT_TRUE(base::is_valid_utf8(run.stdout_bytes)) << "the report is not valid UTF-8";

    auto parsed = parse_report(run.stdout_bytes);
    if (!parsed.report) {
        ADD_FAILURE() << parsed.error << context;
        return std::nullopt;
    }
    const Report& report = *parsed.report;
    const auto listed = listed_tests(NATIVE_ROOK_FAULTY_PATH);
    if (!listed) {
        ADD_FAILURE() << listed.error().message();
        return std::nullopt;
    }
    // An unset expected.selected stands for the whole list, which is why the listing has to
    // succeed before any section can be judged.
    const Selected selected = selected_of(expected, listed.value());
    EXPECT_EQ(report.running_line, running_line(selected.names.size()));
    expect_results(report, selected, expected, context);
    expect_summary(report, selected, expected);
    expect_long_running(report, expected);
    expect_failure_texts(report, expected);
    // The move must come last, because report refers into parsed.report. The caller gets the
    // report even if some of the checks above failed.
    return std::move(parsed.report);
}

}  // namespace selftest
