// Running one test body on the calling thread and turning how it ended into
// an outcome.
#pragma once

#include <string>
#include <string_view>

#include "harness/console/console_sink.hpp"
#include "harness/core/outcome.hpp"
#include "harness/core/test_desc.hpp"
#include "process/strays.hpp"

namespace harness {

// Gives the calling thread the test's name as its OS name, cut to the 15
// bytes the system allows (at a character boundary).
void name_current_thread(std::string_view test_name);

// The text that reports a failed test: an empty line, a line naming the
// thread, its id and where the failure happened, then the message.
std::string failure_text(std::string_view thread_name, long thread_id, std::string_view file,
                         unsigned line, unsigned column, std::string_view message);

// Calls the test's entry. A return passes, a TestFailure or any other
// exception fails (nothing escapes); a test that is expected to fail passes
// only by failing. With capture on, what the test writes through the standard
// streams, and its failure text, end up in the outcome; with capture off they
// go to the console.
TestOutcome execute_test(const TestDesc& test, bool capture, ConsoleSink& console);

// Adds to the outcome what the test's tool runs left running, on the test's
// own thread. With `leaks_fail`, a test that passed but left something fails,
// with a failure text that names each process, as a failed check would.
void add_left_running(const TestDesc& test, std::vector<process::StrayFinding> findings,
                      bool leaks_fail, bool capture, ConsoleSink& console, TestOutcome& outcome);

}  // namespace harness
