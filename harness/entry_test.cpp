/*
 * Runs the whole harness in this process against small registries and a fake console, and compares
 * exit status, standard output and standard error with the expected text. The test bodies are
 * plain functions, so they report back through the global run_shared, which the Run fixture clears
 * before each test. Text that differs between runs is handled in two ways: the run time is masked,
 * and the failing thread's id is recorded by b_fail and put into the expected text. That text can
 * therefore be built only after the run. Tests that depend on the order of results ask for one
 * thread or make the bodies wait for each other; the others count or search for lines.
 */
#include "harness/entry.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <source_location>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "harness/cli/help.hpp"
#include "harness/core/failure.hpp"
#include "harness/core/test_context.hpp"
#include "harness/run/test_execution.hpp"
#include "test_support/descriptor_limit.hpp"
#include "test_support/fake_console.hpp"
#include "test_support/file_text.hpp"
#include "test_support/harness_run.hpp"
#include "test_support/shared_count.hpp"

namespace harness {
namespace {

using test_support::read_file;

using test_support::FakeConsole;
using test_support::HarnessRun;
using test_support::run_harness;
using test_support::SharedCount;

// Taken once here and handed to fail, so that the expected failure text can name the same file,
// line and column without writing them out. The reported place is therefore this line and not one
// inside b_fail.
const std::source_location kFailSite = std::source_location::current();

// Written by the test bodies on the harness's threads and read by the tests, hence the atomics.
struct RunShared {
    // The thread that ran b_fail, or 0 before it has run; a real thread id is above 0.
    std::atomic<long> b_thread_id{0};
    std::atomic<int> bodies_run{0};
    SharedCount c_started;
};
RunShared run_shared;

void a_pass() { ++run_shared.bodies_run; }

void b_fail() {
    ++run_shared.bodies_run;
    // Recorded before the failure, since the failure text contains this id.
    run_shared.b_thread_id = ::gettid();
    // One line goes to each standard stream, so a test can tell whether both were captured, and in
    // which order.
    std::cout << "hello from b\n";
    std::cerr << "to stderr\n";
    harness::fail("b went wrong", kFailSite);
}

void c_pass() {
    ++run_shared.bodies_run;
    std::cout << "c output\n";
}

const TestDesc kSample[] = {{"a_pass", a_pass}, {"b_fail", b_fail}, {"c_pass", c_pass}};
const TestDesc kAllPass[] = {{"a_pass", a_pass}, {"c_pass", c_pass}};
// The last entry is marked as ignored, with a reason. Its body is c_pass, so it passes when an
// option makes it run after all.
const TestDesc kWithIgnored[] = {
    {"a_pass", a_pass}, {"b_fail", b_fail}, {"c_ignored", c_pass, {}, true, "too slow"}};

// Call this only after a run that included b_fail: it reads the thread id that b_fail stored and
// would otherwise build a text with id 0.
std::string b_failure_text() {
    return failure_text("b_fail", run_shared.b_thread_id, kFailSite.file_name(), kFailSite.line(),
                        kFailSite.column(), "b went wrong");
}

// Replaces the run time in "finished in 1.23s\n", which differs from run to
// run, by "X.XX"; fails if the time is missing or malformed.
std::string mask_time(std::string out) {
    const std::string lead = "finished in ";
    const std::size_t start = out.find(lead);
    if (start == std::string::npos) {
        // ADD_FAILURE records the failure but doesn't end the function. The text goes back
        // unmasked, so the caller's comparison fails as well and shows it.
        ADD_FAILURE() << "no run time in: " << out;
        return out;
    }
    const std::size_t digits = start + lead.size();
    std::size_t at = digits;
    // The cast is needed because isdigit is undefined for negative values, which a plain char may
    // hold.
    while (at < out.size() && std::isdigit(static_cast<unsigned char>(out[at]))) {
        ++at;
    }
    // The length is checked before the characters behind the dot are read, and the order of the
    // conditions keeps those reads inside the string. In "finished in 1.23s" the scan stops at the
    // dot, two digits follow, and the "s" is three places further on.
    const bool well_formed = at > digits && at + 4 <= out.size() && out[at] == '.' &&
                             std::isdigit(static_cast<unsigned char>(out[at + 1])) &&
                             std::isdigit(static_cast<unsigned char>(out[at + 2])) &&
                             out[at + 3] == 's';
    if (!well_formed) {
        ADD_FAILURE() << "malformed run time in: " << out;
        return out;
    }
    // Replaces the whole seconds, the dot and two decimals but keeps the "s". For "1.23" that is 1
    // + 3 = 4 characters, for "12.34" it is 5, so the masked text is the same however long the run
    // took.
    out.replace(digits, at + 3 - digits, "X.XX");
    return out;
}

// Moves on by one character after each match, so overlapping matches count too: "aa" is found
// twice in "aaa".
std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++n;
    }
    return n;
}

// Clears run_shared once per test. A test that runs the harness several times and looks at the
// count of bodies for each run has to set it back to 0 itself.
class Run : public ::testing::Test {
protected:
    Run() {
        run_shared.b_thread_id = 0;
        run_shared.bodies_run = 0;
        run_shared.c_started.reset();
    }
};

TEST_F(Run, SerialRunWithOneFailure) {
    const HarnessRun run = run_harness({"--test-threads", "1"}, kSample);
    EXPECT_EQ(run.status, 101);
    EXPECT_EQ(run.err, "");
    // The captured output comes first in the block, with both streams in the order they were
    // written, and the failure text follows it.
    EXPECT_EQ(
        mask_time(run.out),
        "\nrunning 3 tests\n"
        "test a_pass ... ok\n"
        "test b_fail ... FAILED\n"
        "test c_pass ... ok\n"
        "\nfailures:\n"
        "\n"
        "---- b_fail stdout ----\n"
        "hello from b\n"
        "to stderr\n" +
            b_failure_text() +
            "\n"
            "\nfailures:\n"
            "    b_fail\n"
            "\ntest result: FAILED. 2 passed; 1 failed; 0 ignored; 0 measured; 0 filtered out; "
            "finished in X.XXs\n\n");
    // Even with one test thread, the body runs on a thread other than the caller's.
    EXPECT_NE(run_shared.b_thread_id, ::gettid());
}

TEST_F(Run, AllPassingExitsZeroWithoutFailuresSection) {
    for (const std::string threads : {"1", "2"}) {
        const HarnessRun run = run_harness({"--test-threads", threads}, kAllPass);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out.rfind("\nrunning 2 tests\n", 0), 0u);
        // With two threads the lines may come in either order, so each is counted and not compared
        // as part of one text.
        EXPECT_EQ(occurrences(run.out, "test a_pass ... ok\n"), 1u);
        EXPECT_EQ(occurrences(run.out, "test c_pass ... ok\n"), 1u);
        // The summary says "failed", so this word would come only from a failures section.
        EXPECT_EQ(run.out.find("failures"), std::string::npos);
        EXPECT_EQ(run.out.find("c output"), std::string::npos);
        EXPECT_NE(
            run.out.find(
                "\ntest result: ok. 2 passed; 0 failed; 0 ignored; 0 measured; 0 filtered out; finished in "),
            std::string::npos);
    }
}

TEST_F(Run, ShowOutputAddsTheSuccessesSection) {
    const HarnessRun run = run_harness({"--test-threads=1", "--show-output"}, kSample);
    EXPECT_EQ(run.status, 101);
    // The successes section comes between the last result and the failures. a_pass printed
    // nothing, so it is in the list of names but has no output block.
    const std::string successes =
        "test c_pass ... ok\n"
        "\nsuccesses:\n"
        "\n"
        "---- c_pass stdout ----\n"
        "c output\n"
        "\n"
        "\nsuccesses:\n"
        "    a_pass\n"
        "    c_pass\n"
        "\nfailures:\n";
    EXPECT_NE(run.out.find(successes), std::string::npos) << run.out;
}

TEST_F(Run, FailedTestWithoutCapturedOutputIsListedWithoutBlock) {
    const HarnessRun run = run_harness({"--test-threads=1", "--no-capture", "b_fail"}, kSample);
    EXPECT_EQ(run.status, 101);
    // The start of the result line is written before the body runs, so uncaptured output lands
    // between it and the result word. Nothing was captured, which leaves the first failures
    // section empty, and the failure text goes to standard error.
    EXPECT_EQ(
        mask_time(run.out),
        "\nrunning 1 test\n"
        "test b_fail ... hello from b\n"
        "FAILED\n"
        "\nfailures:\n"
        "\nfailures:\n"
        "    b_fail\n"
        "\ntest result: FAILED. 0 passed; 1 failed; 0 ignored; 0 measured; 2 filtered out; finished in X.XXs\n\n");
    EXPECT_EQ(run.err, "to stderr\n" + b_failure_text());
}

TEST_F(Run, OtherExceptionsFailOnlyTheirOwnTest) {
    // An exception brings no source place with it, so the report uses the one in the test's
    // description: {"tests/x.cpp", 12, 4, 12, 12} is shown as tests/x.cpp:12:4. A std::exception
    // also gives its message, while a thrown int gets a fixed sentence.
    const TestDesc registry[] = {
        {"a_pass", a_pass},
        {"b_throws", [] { throw std::runtime_error("boom"); }, {"tests/x.cpp", 12, 4, 12, 12}},
        {"c_throws_int", [] { throw 42; }, {"tests/x.cpp", 20, 4, 20, 16}},
        {"d_pass", a_pass},
    };
    const HarnessRun run = run_harness({}, registry);
    EXPECT_EQ(run.status, 101);
    EXPECT_EQ(occurrences(run.out, "test a_pass ... ok\n"), 1u);
    EXPECT_EQ(occurrences(run.out, "test d_pass ... ok\n"), 1u);
    EXPECT_EQ(occurrences(run.out, "test b_throws ... FAILED\n"), 1u);
    EXPECT_EQ(occurrences(run.out, "test c_throws_int ... FAILED\n"), 1u);
    EXPECT_NE(run.out.find(") failed at tests/x.cpp:12:4:\nboom\n"), std::string::npos) << run.out;
    EXPECT_NE(
        run.out.find(
            ") failed at tests/x.cpp:20:4:\nthe test threw an exception that is not a std::exception\n"),
        std::string::npos);
    // The failed tests are listed by name, so this order holds whichever of them finished first.
    EXPECT_NE(run.out.find("\nfailures:\n    b_throws\n    c_throws_int\n"), std::string::npos);
    EXPECT_NE(run.out.find("test result: FAILED. 2 passed; 2 failed;"), std::string::npos);
}

struct CaptureCase {
    std::vector<std::string> args;
    std::map<std::string, std::string> environment;
    // The expected outcome, not a setting passed to the run.
    bool captured;
};

TEST_F(Run, CaptureFollowsOptionAndEnvironment) {
    // The variable's value matters, not just its presence: "1" turns capture off and "0" leaves it
    // on.
    const std::vector<CaptureCase> cases = {
        {{}, {}, true},
        {{"--no-capture"}, {}, false},
        {{"--nocapture"}, {}, false},
        {{}, {{"NATIVE_ROOK_NOCAPTURE", "1"}}, false},
        {{}, {{"NATIVE_ROOK_NOCAPTURE", "0"}}, true},
    };
    for (const CaptureCase& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args) + ::testing::PrintToString(c.environment));
        FakeConsole console;
        console.variables = c.environment;
        std::vector<std::string> args = c.args;
        // With two threads other output may come between the lines, so the checks below look for
        // single lines or for one block that is written as a whole.
        args.emplace_back("--test-threads=2");
        const HarnessRun run = run_harness(args, kSample, console);
        EXPECT_EQ(run.status, 101);
        if (c.captured) {
            // Only inside the failed test's block; the passing test's output is dropped.
            EXPECT_EQ(occurrences(run.out, "hello from b\n"), 1u);
            EXPECT_NE(run.out.find("---- b_fail stdout ----\nhello from b\nto stderr\n" +
                                   b_failure_text()),
                      std::string::npos);
            EXPECT_EQ(run.out.find("c output"), std::string::npos);
            EXPECT_EQ(run.err, "");
        } else {
            EXPECT_EQ(run.out.find("---- b_fail stdout ----"), std::string::npos);
            // Without capture each body's output passes straight through, including that of the
            // passing test, which is dropped in the captured cases.
            EXPECT_EQ(occurrences(run.out, "hello from b\n"), 1u);
            EXPECT_EQ(occurrences(run.out, "c output\n"), 1u);
            // Only b_fail writes to standard error, so its line and the failure text can be
            // compared exactly even with two threads.
            EXPECT_EQ(run.err, "to stderr\n" + b_failure_text());
        }
    }
}

// "a" ends only after "c" started, which needs a free slot: "b" finishes first.
const TestDesc kFinishingOrder[] = {
    {"a_waits_for_c",
     [] {
         // An unmet wait turns into a failure with a reason, so a run that never gets c going is
         // reported as such.
         if (!run_shared.c_started.wait_for_value(1)) {
             harness::fail("c never started while a was running");
         }
     }},
    {"b_returns", [] {}},
    {"c_releases_a", [] { run_shared.c_started.add(1); }},
};

TEST_F(Run, ParallelLinesComeInFinishingOrder) {
    FakeConsole console;
    // One processor but two threads from the variable: the run can succeed only if the variable
    // wins, since on a single thread a would wait for a c that could not start.
    console.processors = 1;
    console.variables = {{"NATIVE_ROOK_TEST_THREADS", "2"}};
    const HarnessRun run = run_harness({}, kFinishingOrder, console);
    EXPECT_EQ(run.status, 0) << run.out;
    // Only b's line has a fixed place. c releases a before its own body has ended, so those two
    // may finish in either order.
    EXPECT_EQ(run.out.rfind("\nrunning 3 tests\ntest b_returns ... ok\n", 0), 0u) << run.out;
    EXPECT_EQ(occurrences(run.out, "test a_waits_for_c ... ok\n"), 1u);
    EXPECT_EQ(occurrences(run.out, "test c_releases_a ... ok\n"), 1u);
}

TEST_F(Run, InvalidThreadCountInTheEnvironmentStopsTheRun) {
    // The empty string is among the bad values: a variable that is set but empty is an error and
    // not the same as one that is unset.
    for (const std::string value : {"0", "many", "-2", ""}) {
        FakeConsole console;
        console.variables = {{"NATIVE_ROOK_TEST_THREADS", value}};
        const HarnessRun run = run_harness({}, kSample, console);
        EXPECT_EQ(run.status, 101);
        EXPECT_EQ(run.err, "error: NATIVE_ROOK_TEST_THREADS is '" + value +
                               "', but it should be a positive integer\n");
        // The setting is checked before anything is reported, so not even the opening line
        // appears.
        EXPECT_EQ(run.out, "");
    }
    EXPECT_EQ(run_shared.bodies_run, 0);
    // The option overrides the variable, which is then not looked at.
    FakeConsole console;
    console.variables = {{"NATIVE_ROOK_TEST_THREADS", "0"}};
    // The filter leaves out b_fail, which would bring status 101 by itself and hide whether the
    // variable was ignored.
    EXPECT_EQ(run_harness({"--test-threads", "1", "a_pass"}, kSample, console).status, 0);
}

TEST_F(Run, InvalidToolTimeoutInTheEnvironmentStopsTheRun) {
    FakeConsole console;
    console.variables = {{"NATIVE_ROOK_TOOL_TIMEOUT", "-3"}};
    const HarnessRun run = run_harness({}, kSample, console);
    EXPECT_EQ(run.status, 101);
    EXPECT_EQ(run.err,
              "error: NATIVE_ROOK_TOOL_TIMEOUT is '-3', but it should be a positive number of "
              "seconds\n");
    EXPECT_EQ(run.out, "");
    // Together with the empty output this shows that the bad timeout is noticed before any test
    // starts, not when a tool is first needed.
    EXPECT_EQ(run_shared.bodies_run, 0);
    // Listing and help need no valid setting.
    EXPECT_EQ(run_harness({"--list"}, kSample, console).status, 0);
}

// A report that cannot be written (a reader that hung up, a full disk) ends the
// run at once with status 101 and says why on standard error.
TEST_F(Run, AReportThatCannotBeWrittenStopsTheRun) {
    struct FullCase {
        const char* label;
        std::vector<std::string> args;
        std::size_t room;  // bytes standard output takes
    };
    // The room decides which write fails: with 0 bytes the opening line, with exactly the length
    // of that line the first result, and with 5 or 100 bytes the listing or the help text in the
    // middle.
    const FullCase cases[] = {
        {"running_line", {"--test-threads", "1"}, 0},
        {"first_result", {"--test-threads", "1"}, std::string("\nrunning 3 tests\n").size()},
        {"listing", {"--list"}, 5},
        {"help", {"--help"}, 100},
    };
    for (const FullCase& c : cases) {
        SCOPED_TRACE(c.label);
        run_shared.bodies_run = 0;
        FakeConsole console;
        console.fill_out_after(c.room);
        const HarnessRun run = run_harness(c.args, kSample, console);
        EXPECT_EQ(run.status, 101);
        EXPECT_EQ(run.err, "error: cannot write to standard output: No space left on device\n");
    }
    // Serial: the run stopped before the second test, whose line could not be
    // begun.
    EXPECT_LE(run_shared.bodies_run, 1);
}

// A run that cannot watch for interrupts (here: no descriptor left for the
// watch) is refused as any other run that cannot start: the reason on
// standard error, status 101, no test run.
TEST_F(Run, ARunThatCannotWatchForInterruptsIsRefused) {
#ifdef NATIVE_ROOK_SANITIZE_UNDEFINED
    // The sanitizer checks an object's dynamic type through a pipe of its
    // own; with no descriptor left that check fails on sound objects. The
    // build without it runs this test.
    GTEST_SKIP() << "the undefined-behaviour sanitizer needs descriptors to check types";
#endif
    // In this style googletest starts the test program afresh for the child instead of going on
    // from a plain fork, which suits a process that may have had threads running.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The statement runs in a child process, so the used-up descriptors don't trouble later tests.
    // The child's variables can't be seen from here either, which is why it prints the result to
    // standard error for the pattern below to match. Exit code 2 stands for a limit that could not
    // be set up, and _Exit leaves at once without running destructors or exit handlers.
    EXPECT_EXIT(
        {
            if (!test_support::allow_no_more_descriptors()) {
                std::_Exit(2);
            }
            FakeConsole console;
            const HarnessRun run = run_harness({}, kSample, console, {}, {.own_process = true});
            std::fprintf(stderr, "status %d, tests run %d, out [%s], err [%s]", run.status,
                         run_shared.bodies_run.load(), run.out.c_str(), run.err.c_str());
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0),
        "status 101, tests run 0, out \\[\\], "
        "err \\[error: cannot watch for interrupts: Too many open files\n\\]");
}

TEST_F(Run, HelpNamesTheToolTimeout) {
    const HarnessRun run = run_harness({"--help"}, kSample);
    EXPECT_NE(run.out.find("NATIVE_ROOK_TOOL_TIMEOUT"), std::string::npos);
    EXPECT_NE(run.out.find("a positive number of seconds"), std::string::npos);
}

TEST_F(Run, FilterMatchingNothing) {
    const HarnessRun run = run_harness({"no_such_test"}, kSample);
    // A filter that matches nothing is no error: the run succeeds with zero tests, and all three
    // count as filtered out.
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(
        mask_time(run.out),
        "\nrunning 0 tests\n"
        "\ntest result: ok. 0 passed; 0 failed; 0 ignored; 0 measured; 3 filtered out; finished in X.XXs\n\n");
}

TEST_F(Run, IgnoredTests) {
    struct IgnoredCase {
        std::vector<std::string> args;
        std::string expected_lines;
        std::string summary;
    };
    // The cases that would run b_fail skip it by "b_", so the status is 0 throughout. With
    // --ignored the ordinary tests count as filtered out: 1 passed and 2 filtered. With --bench
    // alone each test is reported as ignored, and only the one marked in the registry shows a
    // reason; adding --test brings the ordinary tests back.
    const std::vector<IgnoredCase> cases = {
        {{"--skip", "b_"},
         "test a_pass ... ok\ntest c_ignored ... ignored, too slow\n",
         "1 passed; 0 failed; 1 ignored; 0 measured; 1 filtered out"},
        {{"--ignored"},
         "test c_ignored ... ok\n",
         "1 passed; 0 failed; 0 ignored; 0 measured; 2 filtered out"},
        {{"--include-ignored", "--skip", "b_"},
         "test a_pass ... ok\ntest c_ignored ... ok\n",
         "2 passed; 0 failed; 0 ignored; 0 measured; 1 filtered out"},
        {{"--bench"},
         "test a_pass ... ignored\ntest b_fail ... ignored\ntest c_ignored ... ignored, too slow\n",
         "0 passed; 0 failed; 3 ignored; 0 measured; 0 filtered out"},
        {{"--bench", "--test", "--skip", "b_"},
         "test a_pass ... ok\ntest c_ignored ... ignored, too slow\n",
         "1 passed; 0 failed; 1 ignored; 0 measured; 1 filtered out"},
    };
    for (const IgnoredCase& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        std::vector<std::string> args = c.args;
        args.emplace_back("--test-threads=1");
        const HarnessRun run = run_harness(args, kWithIgnored);
        EXPECT_EQ(run.status, 0);
        // The summary is joined directly to the expected lines, so an extra result line after them
        // would break the match.
        EXPECT_NE(
            run.out.find(c.expected_lines + "\ntest result: ok. " + c.summary + "; finished in "),
            std::string::npos)
            << run.out;
    }
}

// Names "t000", "t001", ...: passing, except the indices in `failing`.
struct GeneratedRegistry {
    // The default for failing is an index that the loop never reaches, so no test fails unless one
    // is asked for.
    explicit GeneratedRegistry(std::size_t count, std::size_t failing = SIZE_MAX) {
        names.reserve(count);
        for (std::size_t i = 0; i < count; ++i) {
            std::string name = std::to_string(i);
            // Pads to three digits, so 7 becomes "t007" and 1000 stays "t1000". The size is
            // compared first because the subtraction is unsigned and would wrap round for longer
            // numbers.
            names.push_back("t" + std::string(name.size() < 3 ? 3 - name.size() : 0, '0') + name);
        }
        // A second loop, so that the names vector has its final contents before a description
        // takes a name from it.
        for (std::size_t i = 0; i < count; ++i) {
            TestDesc desc;
            desc.name = names[i];
            // The plus turns each lambda into a plain function pointer, which gives both branches
            // the same type.
            desc.entry = i == failing ? +[] { harness::fail("generated failure"); } : +[] {};
            tests.push_back(desc);
        }
    }
    std::vector<std::string> names;
    std::vector<TestDesc> tests;
};

TEST_F(Run, TerseProgressMarkerAfterEightySevenResults) {
    const GeneratedRegistry registry(100);
    const HarnessRun run = run_harness({"-q"}, registry.tests);
    EXPECT_EQ(run.status, 0);
    // A full line of 87 results gets the progress marker, and the last 13 end without one. Each
    // result is the same dot, so the order of finishing doesn't matter and no thread count is set.
    EXPECT_EQ(mask_time(run.out),
              "\nrunning 100 tests\n" + std::string(87, '.') + " 87/100\n" + std::string(13, '.') +
                  "\ntest result: ok. 100 passed; 0 failed; 0 ignored; 0 measured; 0 filtered "
                  "out; finished in X.XXs\n\n");
}

TEST_F(Run, TerseFailedTestsGetTheirOwnLine) {
    struct TerseCase {
        std::vector<std::string> args;
        std::string start;  // the report up to the closing sections
    };
    // A failure that follows a dot first closes the line with the count so far, here 1/3. In the
    // second case nothing stands before it, so there is no marker. Colour goes round the result
    // word only, not the name.
    const std::vector<TerseCase> cases = {
        {{"-q"}, "\nrunning 3 tests\n. 1/3\nb_fail --- FAILED\n.\nfailures:\n"},
        {{"--format", "terse", "b_fail"}, "\nrunning 1 test\nb_fail --- FAILED\n\nfailures:\n"},
        {{"--format=terse", "--color=always"},
         "\nrunning 3 tests\n. 1/3\nb_fail --- \x1b[31mFAILED\x1b[0m\n.\nfailures:\n"},
    };
    for (const TerseCase& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        std::vector<std::string> args = c.args;
        args.emplace_back("--test-threads=1");
        const HarnessRun run = run_harness(args, kSample);
        EXPECT_EQ(run.status, 101);
        EXPECT_EQ(run.out.rfind(c.start, 0), 0u) << run.out;
    }
    // A failure right after a full line needs no marker of its own.
    const GeneratedRegistry registry(89, 87);
    // Results 1 to 87 fill the line and bring the marker 87/89. The failure of t087 is result 88
    // and adds no second marker, and t088 gives the single dot after it.
    const HarnessRun run = run_harness({"-q", "--test-threads=1"}, registry.tests);
    EXPECT_EQ(run.out.rfind("\nrunning 89 tests\n" + std::string(87, '.') +
                                " 87/89\nt087 --- FAILED\n.\nfailures:\n",
                            0),
              0u)
        << run.out;
}

TEST_F(Run, TerseIgnoredTestsShowAsI) {
    // With --bench the tests are ignored, b_fail among them, so the status is 0 and no body runs.
    const HarnessRun run = run_harness({"--bench", "-q"}, kSample);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(
        mask_time(run.out),
        "\nrunning 3 tests\niii\ntest result: ok. 0 passed; 0 failed; 3 ignored; 0 measured; 0 filtered out; "
        "finished in X.XXs\n\n");
    EXPECT_EQ(run_shared.bodies_run, 0);
}

TEST_F(Run, ColorOfResultWords) {
    struct ColorCase {
        std::vector<std::string> args;
        bool terminal;
        bool colored;
    };
    // Without a colour option, or with auto, the terminal decides. In the third case --no-capture
    // turns colour off even on a terminal, while "always" keeps it on with --no-capture and
    // without a terminal.
    const std::vector<ColorCase> cases = {
        {{}, false, false},
        {{}, true, true},
        {{"--no-capture"}, true, false},
        {{"--color", "always"}, false, true},
        {{"--color", "always", "--no-capture"}, false, true},
        {{"--color=never"}, true, false},
        {{"--color=auto"}, true, true},
    };
    // Bodies that print nothing, so that no output runs into the lines.
    const TestDesc registry[] = {{"a_pass", [] {}},
                                 {"b_fail", [] { harness::fail("quietly"); }},
                                 {"c_ignored", [] {}, {}, true, "too slow"}};
    for (const ColorCase& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args) + (c.terminal ? " terminal" : ""));
        FakeConsole console;
        console.terminal = c.terminal;
        std::vector<std::string> args = c.args;
        args.emplace_back("--test-threads=1");
        const HarnessRun run = run_harness(args, registry, console);
        // Green for ok, red for a failure and yellow for an ignored test, where the colour takes
        // in the reason as well.
        const std::string expected = c.colored
                                         ? "test a_pass ... \x1b[32mok\x1b[0m\n"
                                           "test b_fail ... \x1b[31mFAILED\x1b[0m\n"
                                           "test c_ignored ... \x1b[33mignored, too slow\x1b[0m\n"
                                         : "test a_pass ... ok\ntest b_fail ... FAILED\n"
                                           "test c_ignored ... ignored, too slow\n";
        EXPECT_NE(run.out.find(expected), std::string::npos) << run.out;
        // Looks through the whole report, so an escape character outside the result words would
        // also fail the uncoloured cases.
        EXPECT_EQ(run.out.find('\x1b') != std::string::npos, c.colored);
    }
}

// A fresh directory that is removed with all its contents at the end of the scope, also when a
// failed assertion ends the test early.
class TempDir {
public:
    TempDir() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "harness_test.XXXXXX").string();
        // mkdtemp writes the chosen name over the X's, so it needs a string it may change. The
        // path is stored only after success; if the constructor throws, no destructor runs and
        // there is nothing to remove.
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("mkdtemp failed");
        }
        path_ = pattern;
    }
    ~TempDir() {
        std::error_code ignored;
        // The form with an error code reports a failed removal through its argument instead of
        // throwing, which a destructor must not do.
        std::filesystem::remove_all(path_, ignored);
    }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

TEST_F(Run, LogfileGetsOneLinePerFinishedTest) {
    const TempDir dir;
    const std::string log = (dir.path() / "results.log").string();
    const HarnessRun run = run_harness({"--logfile", log, "--test-threads=1"}, kWithIgnored);
    EXPECT_EQ(run.status, 101);
    EXPECT_EQ(run.err, "warning: `--logfile` is deprecated\n");
    // One thread keeps the lines in registry order. The ignored test gets a line too, but without
    // its reason.
    EXPECT_EQ(read_file(log), "ok a_pass\nfailed b_fail\nignored c_ignored\n");
}

TEST_F(Run, LogfileThatCannotBeOpenedStopsTheRun) {
    const TempDir dir;
    // The directory "missing" is never made, so opening the file fails with the system's text for
    // a missing path.
    const std::string log = (dir.path() / "missing" / "results.log").string();
    const HarnessRun run = run_harness({"--logfile=" + log}, kSample);
    EXPECT_EQ(run.status, 101);
    EXPECT_EQ(run.err, "warning: `--logfile` is deprecated\nerror: cannot open the log file '" +
                           log + "': No such file or directory\n");
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run_shared.bodies_run, 0);
}

// Hears nothing: it stands for another run's timeline or keeper in this
// process, which holds the tests' pauses or activity.
struct ElsewhereObserver final : PauseObserver, TestActivityObserver {
    void pause_started(std::chrono::nanoseconds) noexcept override {}
    void pause_ended(std::chrono::nanoseconds) noexcept override {}
    void test_began(const TestStart&) noexcept override {}
    void test_ended(const TestStart&, TestOutcome&) noexcept override {}
    void test_interrupted(const TestStart&) noexcept override {}
    void home_made(const std::filesystem::path&) noexcept override {}
    void home_releasing(const std::filesystem::path&, bool) noexcept override {}
    void folder_made(const std::filesystem::path&) noexcept override {}
    void file_written(const std::filesystem::path&, std::string_view) noexcept override {}
};

// A timeline or a keeper that cannot watch the run, since something else in
// this process watches already, refuses the run before any test, and names
// what it could not do; once the other is gone, the same run goes ahead.
TEST_F(Run, ATimelineOrKeeperThatCannotWatchRefusesTheRun) {
    const TempDir dir;
    const std::string trace = (dir.path() / "run.json").string();
    const std::string kept = (dir.path() / "kept").string();
    struct Case {
        const char* label;
        std::vector<std::string> options;
        bool hold_activity;  // else the pauses
        std::string refusal;
    };
    // The first two cases hold what the timeline or the keeper needs and expect a message that
    // names the path. The last asks for both while the pauses are held, and its message names the
    // pauses and neither path.
    const Case cases[] = {
        {"timeline",
         {"--timeline", trace},
         false,
         "cannot record a timeline to '" + trace +
             "': another timeline is being recorded in this program"},
        {"keeper",
         {"--keep-failed", kept},
         true,
         "cannot keep failed tests in '" + kept +
             "': another keeper records the tests of this program"},
        {"both",
         {"--keep-failed", kept, "--timeline", trace},
         false,
         "another observer already watches the tests' pauses"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<std::string> args{"-Zunstable-options", "--test-threads", "1"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        FakeConsole console;
        console.variables["NATIVE_ROOK_UNSTABLE"] = "1";
        // Declared before the observations that refer to it, so it is destroyed after them.
        ElsewhereObserver elsewhere;
        // Only one of the two is filled in each case; as optionals they can also be let go in the
        // middle of the scope.
        std::optional<PauseObservation> pauses;
        std::optional<TestActivityObservation> activity;
        if (c.hold_activity) {
            activity.emplace(observe_test_activity(elsewhere).value());
        } else {
            pauses.emplace(observe_pauses(elsewhere).value());
        }
        // Set back in each case, since the second run of the case before left the count at 3.
        run_shared.bodies_run = 0;
        const HarnessRun refused = run_harness(args, kSample, console);
        EXPECT_EQ(refused.status, 101);
        EXPECT_EQ(refused.err, "error: " + c.refusal + "\n");
        EXPECT_EQ(refused.out, "");
        EXPECT_EQ(run_shared.bodies_run, 0);
        // A refused run leaves no file behind at the timeline's path.
        EXPECT_FALSE(std::filesystem::exists(trace));

        // Ends whichever observation is held; resetting the empty one does nothing. This is the
        // only change in conditions before the second run.
        pauses.reset();
        activity.reset();
        // A fresh console, so the second run doesn't start with what the refused one wrote.
        FakeConsole again_console;
        again_console.variables["NATIVE_ROOK_UNSTABLE"] = "1";
        const HarnessRun again = run_harness(args, kSample, again_console);
        EXPECT_EQ(again.status, 101);  // b_fail fails
        EXPECT_EQ(run_shared.bodies_run, 3);
        // Clears the timeline and the picture beside it, so that the next case's check for an
        // absent file starts from nothing. Where a case wrote neither, removing a missing file is
        // no error.
        std::filesystem::remove(trace);
        std::filesystem::remove(std::filesystem::path(trace).replace_extension(".svg"));
    }
}

TEST_F(Run, HelpAndListRunNoTest) {
    struct ModeCase {
        std::vector<std::string> args;
        std::string out;
    };
    // Help wins over a filter given with it. The list obeys filters and --skip, says "1 test" in
    // the singular, and leaves out the closing count in the terse form, which -q also selects.
    const std::vector<ModeCase> cases = {
        {{"--help"}, help_text("prog")},
        {{"-h", "b_fail"}, help_text("prog")},
        {{"--list"}, "a_pass: test\nb_fail: test\nc_pass: test\n\n3 tests, 0 benchmarks\n"},
        {{"--list", "b_"}, "b_fail: test\n\n1 test, 0 benchmarks\n"},
        {{"--list", "nothing"}, "0 tests, 0 benchmarks\n"},
        {{"--list", "-q"}, "a_pass: test\nb_fail: test\nc_pass: test\n"},
        {{"--list", "--format", "terse", "--skip", "a_"}, "b_fail: test\nc_pass: test\n"},
    };
    for (const ModeCase& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        FakeConsole console;
        // An invalid value that would stop a real run, so status 0 shows that these modes don't
        // read it.
        console.variables = {{"NATIVE_ROOK_TEST_THREADS", "0"}};  // not looked at
        const HarnessRun run = run_harness(c.args, kSample, console);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.err, "");
    }
    EXPECT_EQ(run_shared.bodies_run, 0);
}

TEST_F(Run, EmptyArgumentListRunsEveryTest) {
    FakeConsole console;
    const std::vector<std::string> no_arguments;
    // Calls run directly with the empty vector as it stands. Status 101 comes from b_fail and not
    // from a refusal, as the three counted bodies show.
    EXPECT_EQ(run(no_arguments, kSample, console), 101);
    EXPECT_EQ(console.out_text().rfind("\nrunning 3 tests\n", 0), 0u);
    EXPECT_EQ(run_shared.bodies_run, 3);
}

TEST_F(Run, RestoresTheStandardStreams) {
    // Compares the buffer pointer itself. A run that redirected the stream and did not put it back
    // would leave later output of this process going to the wrong place.
    std::streambuf* const before = std::cout.rdbuf();
    const HarnessRun run = run_harness({"--test-threads=2"}, kSample);
    EXPECT_EQ(std::cout.rdbuf(), before);
    EXPECT_EQ(run.status, 101);
}

}  // namespace
}  // namespace harness
