/*
 * Checks the layout of the failure text, the outcome of a test body with capture on and off, and
 * the cutting of thread names. One table of sample bodies serves both capture modes: a row holds
 * the body, the status it should end with, what it prints and the failure message to expect.
 * execute_test is called on the gtest case's own thread, so the expected text can be built with
 * that thread's id. String buffers behind a ConsoleSink stand in for the console.
 */
#include "harness/run/test_execution.hpp"

#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <iostream>
#include <optional>
#include <source_location>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "harness/console/capture.hpp"
#include "harness/core/failure.hpp"

namespace harness {
namespace {

// Pins the layout with literal strings. The execution tests build their expected text with
// failure_text itself, so they would not notice a change of layout.
TEST(FailureText, NamesThreadIdLocationAndMessage) {
    EXPECT_EQ(
        failure_text("native_setup", 12345, "tests/native_rook.cpp", 92, 14, "setup should exit 0"),
        "\nthread 'native_setup' (12345) failed at tests/native_rook.cpp:92:14:\nsetup should exit 0\n");
    EXPECT_EQ(failure_text("t", 7, "f.cpp", 1, 2, "first\nsecond"),
              "\nthread 't' (7) failed at f.cpp:1:2:\nfirst\nsecond\n");
}

// The sample bodies hand this place to fail(), so the expected line and column follow along when
// the code above it is edited.
const std::source_location kCheckSite = std::source_location::current();

constexpr SourceSpan kSpan{"tests/sample.cpp", 40, 6, 40, 16};

struct ExecutionCase {
    TestDesc test;
    TestStatus status;
    std::string printed;  // what the body writes before it ends
    // The failure's location and message; empty when the outcome has no failure text.
    std::optional<std::string> failure_message;
    bool at_check_site = false;  // else at the test's own span
};

// The rows cover a return, a failed check, a std::exception, a thrown int, a null entry, and both
// ends of a test that is expected to fail (the last `true` in its TestDesc). The expected_to_fail
// row has no failure message although its body fails, because the flip to a pass drops it.
std::vector<ExecutionCase> execution_cases() {
    return {
        {{"returns", [] {}, kSpan}, TestStatus::passed, "", std::nullopt},
        {{"prints_and_returns",
          [] {
              std::cout << "out line\n";
              std::cerr << "err line\n";
              std::clog << "log line\n";
          },
          kSpan},
         TestStatus::passed,
         "out line\nerr line\nlog line\n",
         std::nullopt},
        {{"fails_a_check",
          [] {
              std::cout << "before\n";
              harness::fail("setup should exit 0\nsecond line", kCheckSite);
          },
          kSpan},
         TestStatus::failed,
         "before\n",
         "setup should exit 0\nsecond line",
         true},
        {{"throws_runtime_error", [] { throw std::runtime_error("boom"); }, kSpan},
         TestStatus::failed,
         "",
         "boom"},
        {{"throws_int", [] { throw 7; }, kSpan},
         TestStatus::failed,
         "",
         "the test threw an exception that is not a std::exception"},
        {{"expected_to_fail", [] { harness::fail("as planned", kCheckSite); }, kSpan, false, "",
          true},
         TestStatus::passed,
         "",
         std::nullopt},
        {{"expected_to_fail_but_returns", [] {}, kSpan, false, "", true},
         TestStatus::failed,
         "",
         "the test did not fail as it was expected to"},
        {{"no_entry", nullptr, kSpan}, TestStatus::failed, "", "the test has no entry function"},
    };
}

// Empty for a row without a failure message, so the tests can append the result to the printed
// text in either case. It must be called on the thread that ran the test, or the ids differ.
std::string expected_failure(const ExecutionCase& c) {
    if (!c.failure_message) {
        return "";
    }
    if (c.at_check_site) {
        return failure_text(c.test.name, ::gettid(), kCheckSite.file_name(), kCheckSite.line(),
                            kCheckSite.column(), *c.failure_message);
    }
    return failure_text(c.test.name, ::gettid(), kSpan.file, kSpan.start_line, kSpan.start_column,
                        *c.failure_message);
}

TEST(TestExecution, WithCaptureEverythingLandsInTheOutcome) {
    for (const ExecutionCase& c : execution_cases()) {
        SCOPED_TRACE(std::string(c.test.name));
        std::stringbuf out;
        std::stringbuf err;
        ConsoleSink sink(out, err);
        TestOutcome outcome;
        {
            const OutputRouting routing(sink);
            outcome = execute_test(c.test, true, sink);
        }
        EXPECT_EQ(outcome.status, c.status);
        // The order counts too: first the body's output, then the failure text.
        EXPECT_EQ(outcome.captured, c.printed + expected_failure(c));
        EXPECT_EQ(out.str(), "");
        EXPECT_EQ(err.str(), "");
    }
}

TEST(TestExecution, WithoutCaptureOutputAndFailureTextGoToTheConsole) {
    for (const ExecutionCase& c : execution_cases()) {
        SCOPED_TRACE(std::string(c.test.name));
        std::stringbuf out;
        std::stringbuf err;
        ConsoleSink sink(out, err);
        TestOutcome outcome;
        {
            const OutputRouting routing(sink);
            outcome = execute_test(c.test, false, sink);
        }
        EXPECT_EQ(outcome.status, c.status);
        EXPECT_EQ(outcome.captured, "");
        // The sample bodies write their first line to stdout and the rest to stderr.
        const std::string printed_out = c.printed.substr(0, c.printed.find('\n') + 1);
        // With nothing printed, find gives npos, npos + 1 wraps to 0 and both parts are empty. For
        // the three-line row the first newline is at index 8, so 9 bytes are expected on stdout
        // and the cerr and clog lines on stderr.
        const std::string printed_err = c.printed.substr(printed_out.size());
        EXPECT_EQ(out.str(), printed_out);
        EXPECT_EQ(err.str(), printed_err + expected_failure(c));
    }
}

TEST(ThreadName, IsTheTestNameCutToFifteenBytes) {
    struct NameCase {
        std::string test_name;
        std::string os_name;
    };
    const std::vector<NameCase> cases = {
        {"native_setup", "native_setup"},
        {"exactly_15_byte", "exactly_15_byte"},
        {"native_deliver_no_target", "native_deliver_"},
        // A two-byte character across the limit is left out whole.
        {"fourteen_bytes\xC3\xA9tc", "fourteen_bytes"},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.test_name);
        char name[64] = {};
        // A thread of its own, so that the thread running the tests keeps its name. The join comes
        // before `name` is read, so the two threads do not race on it.
        std::thread worker([&] {
            name_current_thread(c.test_name);
            ASSERT_EQ(::pthread_getname_np(::pthread_self(), name, sizeof name), 0);
        });
        worker.join();
        EXPECT_EQ(std::string(name), c.os_name);
    }
}

}  // namespace
}  // namespace harness
