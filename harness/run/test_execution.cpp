/*
 * Runs a test's body on the calling thread, turns how it ended into an outcome and words the
 * failure. A failure travels as a place and a message: call_entry makes it from a missing entry or
 * a caught exception, execute_test flips it for a test that should fail, and fail_with puts it
 * into the outcome and then into the captured text or onto the console. add_left_running works on
 * a finished outcome and can turn a pass into a failure the same way. The thread id is read as the
 * failure is written, so both must run on the test's own thread.
 */
#include "harness/run/test_execution.hpp"

#include <pthread.h>
#include <unistd.h>

#include <exception>
#include <optional>

#include "harness/console/capture.hpp"
#include "harness/core/failure.hpp"

namespace harness {
namespace {

// Linux gives a thread name 16 bytes, the closing null included; pthread_setname_np refuses a
// longer name instead of cutting it.
constexpr std::size_t kMaxThreadNameBytes = 15;

struct Failure {
    std::string file;
    unsigned line = 0;
    unsigned column = 0;
    std::string message;
};

// For a failure that brings no place of its own: it points at the start of the test's span.
Failure at_test_itself(const TestDesc& test, std::string message) {
    return {std::string(test.span.file), test.span.start_line, test.span.start_column,
            std::move(message)};
}

// Runs the entry and reports how it failed, if it did.
std::optional<Failure> call_entry(const TestDesc& test) {
    try {
        if (test.entry == nullptr) {
            return at_test_itself(test, "the test has no entry function");
        }
        test.entry();
        return std::nullopt;
    } catch (const TestFailure& failure) {
        // A failed check carries its own place; the clauses below have none to read and fall back
        // to the test's span.
        const std::source_location& where = failure.where();
        return Failure{where.file_name(), static_cast<unsigned>(where.line()),
                       static_cast<unsigned>(where.column()), failure.message()};
    } catch (const std::exception& error) {
        return at_test_itself(test, error.what());
    } catch (...) {
        return at_test_itself(test, "the test threw an exception that is not a std::exception");
    }
}

std::string failure_location(std::string_view thread_name, long thread_id, std::string_view file,
                             unsigned line, unsigned column) {
    std::string text = "thread '";
    text.append(thread_name);
    text += "' (" + std::to_string(thread_id) + ") failed at ";
    text.append(file);
    text += ":" + std::to_string(line) + ":" + std::to_string(column) + ":";
    return text;
}

}  // namespace

void name_current_thread(std::string_view test_name) {
    std::string name(test_name.substr(0, kMaxThreadNameBytes));
    // Do not leave half a UTF-8 character at the end.
    if (test_name.size() > kMaxThreadNameBytes) {
        // `end` is the first byte cut off. While that byte continues a character (10xxxxxx), the
        // cut moves back: with "fourteen_bytes" and then 0xC3 0xA9, byte 15 is 0xA9, so `end`
        // drops to 14, where 0xC3 starts the character, and 14 bytes stay.
        std::size_t end = name.size();
        while (end > 0 && (static_cast<unsigned char>(test_name[end]) & 0xC0) == 0x80) {
            --end;
        }
        name.resize(end);
    }
    // Naming is cosmetic: a refusal changes nothing about the test.
    (void)::pthread_setname_np(::pthread_self(), name.c_str());
}

std::string failure_text(std::string_view thread_name, long thread_id, std::string_view file,
                         unsigned line, unsigned column, std::string_view message) {
    return FailureReport{failure_location(thread_name, thread_id, file, line, column),
                         std::string(message)}
        .text();
}

namespace {

void fail_with(const TestDesc& test, Failure failure, bool capture, ConsoleSink& console,
               TestOutcome& outcome) {
    outcome.status = TestStatus::failed;
    outcome.failure = FailureReport{failure_location(test.name, static_cast<long>(::gettid()),
                                                     failure.file, failure.line, failure.column),
                                    std::move(failure.message)};
    // A source line is set only for a named file and a line above 0. The location text is already
    // built from failure.file, which this moves away.
    if (!failure.file.empty() && failure.line > 0) {
        outcome.failure->line = SourceLine{std::move(failure.file), failure.line};
    }
    const std::string text = outcome.failure->text();
    if (capture) {
        outcome.captured += text;
    } else {
        console.write(ConsoleStream::err, text);
    }
}

}  // namespace

void add_left_running(const TestDesc& test, std::vector<process::StrayFinding> findings,
                      bool leaks_fail, bool capture, ConsoleSink& console, TestOutcome& outcome) {
    for (process::StrayFinding& finding : findings) {
        for (process::StrayProcess& stray : finding.processes) {
            outcome.left_running.push_back(LeftProcess{finding.tool_run, stray.pid,
                                                       std::move(stray.command),
                                                       !finding.held_streams.empty()});
        }
    }
    // The processes are recorded by now, whatever leaks_fail says. A test that already failed
    // keeps its first failure.
    if (!leaks_fail || outcome.left_running.empty() || outcome.status != TestStatus::passed) {
        return;
    }
    std::string message = "the test's tool runs left processes running; they were ended:";
    for (const LeftProcess& left : outcome.left_running) {
        message += "\n  " + left.run_text() + " left " + left.process_text();
    }
    fail_with(test, at_test_itself(test, std::move(message)), capture, console, outcome);
}

TestOutcome execute_test(const TestDesc& test, bool capture, ConsoleSink& console) {
    TestOutcome outcome;
    std::optional<Failure> failure;
    if (capture) {
        // The scope ends before fail_with runs, so the failure text is appended after what the
        // body wrote.
        const CaptureScope scope(outcome.captured);
        failure = call_entry(test);
    } else {
        failure = call_entry(test);
    }

    // A failure turns into a pass and its message is dropped; a plain return turns into a failure.
    if (test.should_fail) {
        failure = failure ? std::nullopt
                          : std::optional(at_test_itself(
                                test, "the test did not fail as it was expected to"));
    }
    if (!failure) {
        outcome.status = TestStatus::passed;
        return outcome;
    }
    fail_with(test, std::move(*failure), capture, console, outcome);
    return outcome;
}

}  // namespace harness
