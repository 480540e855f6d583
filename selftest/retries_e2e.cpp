// --retries N and --flaky-result in the built test program, against the fault
// tool's list-fails-first-calls, which fails the first calls of `list` in a
// run and passes the later ones, as a flake does: which test is flaky or
// failed, and on which attempt, in the report, the exit status, the kept
// folders and, read back by their consumers, the JUnit and JSON documents;
// together with --repeat, --keep-failed and --fail-fast; and the refusals.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "process/temp_dir.hpp"
#include "selftest/checked_output.hpp"
#include "selftest/suite_run.hpp"
#include "test_support/file_text.hpp"

namespace {

using selftest::describe;
using selftest::run_ok;
using test_support::lines_of;
using test_support::read_file;

// What native_list_empty reports when its list fails.
const std::string kHeadline = "list_empty stderr should contain 'No rooks.', got: No rooks";

// The program with the experimental options on, its fault tool failing the
// first `failures` lists; the count is kept in `state`.
process::Command flaky_program(const std::filesystem::path& state, int failures,
                               const std::vector<std::string>& args) {
    auto command = selftest::clean_command(NATIVE_ROOK_FAULTY_PATH);
    command.env("NATIVE_ROOK_UNSTABLE", "1")
        .env("ROOK_FAULT", "list-fails-first-calls")
        .env("ROOK_FAULT_FAILURES", std::to_string(failures))
        .env("ROOK_FAULT_STATE", state.string());
    command.args({"-Z", "unstable-options"}).args(args);
    return command;
}

process::TempDir scratch() {
    auto made = process::TempDir::create();
    if (!made.ok()) {
        ADD_FAILURE() << made.error().message();
        std::abort();
    }
    return std::move(made).value();
}

// The folders and files under `dir`, relative to it, sorted; only the
// first two levels below a kept attempt (its transcript, replay and home).
std::vector<std::string> kept_entries(const std::filesystem::path& dir) {
    std::vector<std::string> entries;
    std::error_code error;
    for (std::filesystem::recursive_directory_iterator it(dir, error), end; !error && it != end;
         it.increment(error)) {
        const std::string relative = std::filesystem::relative(it->path(), dir).string();
        if (relative.find("/home/") != std::string::npos ||
            it->path().filename() == ".kept-by-native_rook") {
            continue;
        }
        entries.push_back(relative);
    }
    std::sort(entries.begin(), entries.end());
    return entries;
}

std::vector<std::string> attempt_folder(const std::string& folder) {
    return {folder, folder + "/home", folder + "/replay.sh", folder + "/transcript.txt"};
}

std::vector<std::string> joined(std::vector<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (auto& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    std::sort(all.begin(), all.end());
    return all;
}

struct Case {
    std::string name;
    int failures = 0;  // lists that fail before the others pass
    std::vector<std::string> args;
    bool keep = false;  // add --keep-failed DIR
    int exit_code = 0;
    // Each must stand in the report, in this order.
    std::vector<std::string> in_order;
    // None of these may stand in it.
    std::vector<std::string> absent = {};
    std::string stderr_bytes = "";
    // With `keep`: what DIR holds (see kept_entries).
    std::vector<std::string> kept = {};
};

const std::vector<std::string> kListAndSetup = {"--test-threads", "1", "--exact",
                                                "native_list_empty", "native_setup"};

std::vector<std::string> with(std::vector<std::string> args, const std::vector<std::string>& more) {
    args.insert(args.begin(), more.begin(), more.end());
    return args;
}

std::string block(const std::string& name, const std::string& label) {
    return "---- " + name + " stdout (" + label + ") ----\n\nthread 'native_list_empty' (";
}

const std::vector<Case> kCases = {
    {"flaky: failed once, passed on the second attempt; its failure in the flaky section",
     1,
     with(kListAndSetup, {"--retries", "2"}),
     true,
     0,
     {"test native_list_empty ... ok (flaky: passed on attempt 2 of 3)\n",
      "test native_setup ... ok\n", "\nflaky:\n\n" + block("native_list_empty", "attempt 1 of 3"),
      "kept: ", "/native_list_empty/attempt-1\n", "\nflaky:\n    native_list_empty\n",
      "\ntest result: ok. 2 passed; 0 failed; 0 ignored; 0 measured; 20 filtered out; finished in ",
      "s\n\nflaky: 1 test (failed, then passed on a retry)\n\n"},
     {"failures:", "FAILED"},
     "",
     joined({{"native_list_empty"}, attempt_folder("native_list_empty/attempt-1")})},
    {"flaky with --flaky-result fail: the same report, exit 101 and a last line that says why",
     1,
     with(kListAndSetup, {"--retries", "1", "--flaky-result", "fail"}),
     false,
     101,
     {"test native_list_empty ... ok (flaky: passed on attempt 2 of 2)\n",
      "\nflaky:\n\n" + block("native_list_empty", "attempt 1 of 2"),
      "\ntest result: FAILED. 2 passed; 0 failed; 0 ignored; 0 measured; 20 filtered out; ",
      "s\n\nflaky: 1 test (failed, then passed on a retry)\n\n"},
     {"failures:"},
     "error: the run fails because 1 test was flaky (failed, then passed on a retry) and "
     "--flaky-result is fail\n"},
    {"a test that fails every attempt: a block per attempt, each kept",
     5,
     with(kListAndSetup, {"--retries", "2"}),
     true,
     101,
     {"test native_list_empty ... FAILED\n", "\nfailures:\n\n",
      block("native_list_empty", "attempt 1 of 3"), "/native_list_empty/attempt-1\n",
      block("native_list_empty", "attempt 2 of 3"), "/native_list_empty/attempt-2\n",
      block("native_list_empty", "attempt 3 of 3"), "/native_list_empty/attempt-3\n",
      "\nfailures:\n    native_list_empty\n",
      "\ntest result: FAILED. 1 passed; 1 failed; 0 ignored; 0 measured; 20 filtered out; "},
     {"flaky"},
     "",
     joined({{"native_list_empty"},
             attempt_folder("native_list_empty/attempt-1"),
             attempt_folder("native_list_empty/attempt-2"),
             attempt_folder("native_list_empty/attempt-3")})},
    {"with --repeat: each repetition retries on its own; the tally tells flaky from failed",
     3,
     {"--retries", "1", "--repeat", "3", "--test-threads", "1", "--exact", "native_list_empty"},
     true,
     101,
     {"test native_list_empty (repetition 1) ... FAILED\n",
      "test native_list_empty (repetition 2) ... ok (flaky: passed on attempt 2 of 2)\n",
      "test native_list_empty (repetition 3) ... ok\n",
      block("native_list_empty (repetition 1)", "attempt 1 of 2"),
      block("native_list_empty (repetition 1)", "attempt 2 of 2"),
      "\nflaky:\n\n" + block("native_list_empty (repetition 2)", "attempt 1 of 2"),
      "\ntest result: FAILED. 2 passed; 1 failed; ",
      ("s\n\nflaky: 1 run (failed, then passed on a retry)\n\n"
       "native_list_empty: 1 of 3 runs failed, 1 flaky (first: repetition 1, first flaky: "
       "repetition 2)\n\n")},
     {"(repetition 3) stdout"},
     "",
     joined({{"native_list_empty/1", "native_list_empty/2"},
             attempt_folder("native_list_empty/1/attempt-1"),
             attempt_folder("native_list_empty/1/attempt-2"),
             attempt_folder("native_list_empty/2/attempt-1"),
             {"native_list_empty"}})},
    {"--fail-fast stops at a failure after the last attempt",
     5,
     with(kListAndSetup, {"--retries", "1", "--fail-fast"}),
     false,
     101,
     {"test native_list_empty ... FAILED\n", block("native_list_empty", "attempt 2 of 2"),
      "\ntest result: FAILED. 0 passed; 1 failed; 1 ignored; "},
     {"test native_setup"}},
    {"--fail-fast goes on after a flaky test",
     1,
     with(kListAndSetup, {"--retries", "1", "--fail-fast"}),
     false,
     0,
     {"test native_list_empty ... ok (flaky: passed on attempt 2 of 2)\n",
      "test native_setup ... ok\n", "\ntest result: ok. 2 passed; 0 failed; 0 ignored; "}},
};

TEST(Retries, ReportExitStatusAndKeptFoldersTellFlakyFromFailed) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const process::TempDir state = scratch();
        const process::TempDir kept = scratch();
        std::vector<std::string> args = c.args;
        if (c.keep) {
            args.insert(args.begin(), {"--keep-failed", (kept.path() / "k").string()});
        }
        const auto run = run_ok(flaky_program(state.path(), c.failures, args));
        EXPECT_EQ(run.exit_code(), c.exit_code) << describe(run);
        EXPECT_EQ(run.stderr_bytes, c.stderr_bytes) << describe(run);
        std::size_t at = 0;
        for (const std::string& part : c.in_order) {
            const std::size_t found = run.stdout_bytes.find(part, at);
            ASSERT_NE(found, std::string::npos) << "missing after " << at << ": " << part << "\n"
                                                << describe(run);
            at = found + part.size();
        }
        for (const std::string& part : c.absent) {
            EXPECT_EQ(run.stdout_bytes.find(part), std::string::npos) << part << describe(run);
        }
        if (c.keep) {
            EXPECT_EQ(kept_entries(kept.path() / "k"), c.kept) << describe(run);
        }
    }
}

// A kept attempt's transcript is that attempt's: its failure, its home.
TEST(Retries, EachKeptAttemptHoldsItsOwnFailure) {
    const process::TempDir state = scratch();
    const process::TempDir kept = scratch();
    const auto dir = kept.path() / "k";
    const auto run = run_ok(flaky_program(
        state.path(), 2,
        {"--retries", "2", "--keep-failed", dir.string(), "--exact", "native_list_empty"}));
    ASSERT_EQ(run.exit_code(), 0) << describe(run);
    for (const std::string attempt : {"attempt-1", "attempt-2"}) {
        const std::string transcript =
            read_file(dir / "native_list_empty" / attempt / "transcript.txt");
        EXPECT_EQ(
            transcript.rfind("Transcript of the test native_list_empty, " +
                                 std::string(attempt == "attempt-1" ? "attempt 1" : "attempt 2") +
                                 ", which failed.\n",
                             0),
            0U)
            << transcript;
        EXPECT_NE(transcript.find(kHeadline), std::string::npos) << attempt << transcript;
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "native_list_empty" / "attempt-3"));
    // A later run with the same folder replaces what this one kept.
    const process::TempDir state_again = scratch();
    const auto again = run_ok(flaky_program(
        state_again.path(), 0,
        {"--retries", "2", "--keep-failed", dir.string(), "--exact", "native_list_empty"}));
    EXPECT_EQ(again.exit_code(), 0) << describe(again);
    EXPECT_FALSE(std::filesystem::exists(dir / "native_list_empty")) << describe(again);
}

process::Output consume(const std::string& program, const std::vector<std::string>& args,
                        const std::string& input) {
    process::Command command(program);
    command.args(args).env("PYTHONIOENCODING", "utf-8").stdin_bytes(input);
    return run_ok(std::move(command));
}

// The lines of a consumer's reading, with thread ids and source places masked.
std::vector<std::string> masked_lines(const std::string& text) {
    static const std::regex location(R"(\(\d+\) failed at tests/native_rook\.cpp:\d+:\d+:)");
    std::vector<std::string> lines;
    for (const std::string& line : lines_of(text)) {
        lines.push_back(std::regex_replace(line, location, "(ID) failed at L:"));
    }
    return lines;
}

// As JSON texts: the failure (location and message) and the captured output.
const std::string kFailure = "thread 'native_list_empty' (ID) failed at L:\\n" + kHeadline + "\\n";
const std::string kCaptured = "\\n" + kFailure + "\\n";

std::string attempt_json(const std::string& kept) {
    return R"({"message":")" + kHeadline + R"(","stack_trace":")" + kFailure +
           R"(","system_err":)" + kept + R"(,"system_out":")" + kCaptured +
           R"(","type":"failure"})";
}

// junitparser reads a flaky test as passed, a failed one as one failure; the
// attempts are the flakyFailure and rerunFailure elements, each with its own
// output; the suite counts tests. --flaky-result changes only the status.
TEST(Retries, JunitConsumersReadTheAttemptsOfEachTestCase) {
    for (const std::string flaky_result : {"pass", "fail"}) {
        SCOPED_TRACE(flaky_result);
        const process::TempDir state = scratch();
        // native_list_empty fails twice and passes; native_setup passes;
        // native_stop_all does not list. With one thread, in that order.
        const auto run = run_ok(
            flaky_program(state.path(), 2,
                          {"--format", "junit", "--retries", "2", "--flaky-result", flaky_result,
                           "--test-threads", "1", "--exact", "native_list_empty", "native_setup"}));
        EXPECT_EQ(run.exit_code(), flaky_result == "pass" ? 0 : 101) << describe(run);
        const auto lint = consume(XMLLINT, {"--noout", "-"}, run.stdout_bytes);
        EXPECT_EQ(lint.exit_code(), 0) << describe(lint);
        const auto read = consume(PYTHON, {JUNIT_RETRIES_READ_SCRIPT}, run.stdout_bytes);
        ASSERT_EQ(read.exit_code(), 0) << describe(read);
        const std::string attempt = attempt_json("null");
        EXPECT_EQ(
            masked_lines(read.stdout_bytes),
            (std::vector<std::string>{
                R"({"errors":0,"failures":0,"skipped":0,"suite":"native_rook","tests":2})",
                R"({"case":"native_list_empty","flaky":[)" + attempt + "," + attempt +
                    R"(],"is_passed":true,"rerun":[],"results":[],"system_err":null,"system_out":null})",
                R"({"case":"native_setup","flaky":[],"is_passed":true,"rerun":[],"results":[],"system_err":null,"system_out":null})"}));
    }
}

// Every attempt of a test that always fails, in one <testcase>: the last as
// <failure>, the others as <rerunFailure>, each with the folder it was kept
// in; with bytes that XML cannot carry as they are, the document stays valid.
TEST(Retries, JunitOfATestThatFailsEveryAttemptStaysValidWithHostileBytes) {
    const process::TempDir kept = scratch();
    const auto dir = kept.path() / "k";
    auto command = selftest::clean_command(NATIVE_ROOK_FAULTY_PATH);
    command.env("NATIVE_ROOK_UNSTABLE", "1").env("ROOK_FAULT", "list-hostile-bytes");
    command.args({"-Z", "unstable-options", "--format", "junit", "--retries", "1", "--keep-failed",
                  dir.string(), "--exact", "native_list_empty"});
    const auto run = run_ok(command);
    EXPECT_EQ(run.exit_code(), 101) << describe(run);
    const auto lint = consume(XMLLINT, {"--noout", "-"}, run.stdout_bytes);
    EXPECT_EQ(lint.exit_code(), 0) << describe(lint);
    const auto read = consume(PYTHON, {JUNIT_RETRIES_READ_SCRIPT}, run.stdout_bytes);
    ASSERT_EQ(read.exit_code(), 0) << describe(read);
    const std::vector<std::string> lines = masked_lines(read.stdout_bytes);
    ASSERT_EQ(lines.size(), 2U) << read.stdout_bytes;
    EXPECT_EQ(lines[0], R"({"errors":0,"failures":1,"skipped":0,"suite":"native_rook","tests":1})");
    const std::string& line = lines[1];
    EXPECT_NE(line.find(R"("is_passed":false)"), std::string::npos) << line;
    EXPECT_NE(line.find(R"("flaky":[])"), std::string::npos) << line;
    // One failure and one rerun, each with the escaped ESC and the kept folder
    // of its own attempt.
    EXPECT_NE(line.find(R"("results":[{"kind":"Failure")"), std::string::npos) << line;
    const std::size_t rerun = line.find(R"("rerun":[{)");
    ASSERT_NE(rerun, std::string::npos) << line;
    EXPECT_EQ(line.find(R"(},{)", rerun), std::string::npos) << "one rerun only: " << line;
    EXPECT_NE(line.find(R"(\\x1B[31mNo rooks)", rerun), std::string::npos) << line;
    EXPECT_NE(line.find("native_list_empty/attempt-1\\n", rerun), std::string::npos) << line;
    // The last attempt's folder is the test case's own system-err.
    EXPECT_NE(line.find(R"("system_err":"kept: )"), std::string::npos) << line;
    EXPECT_NE(line.find("native_list_empty/attempt-2\\n"), std::string::npos) << line;
}

// One line per attempt, each with its number; the test's last line says it
// was flaky; the suite's end counts tests and the flaky ones.
TEST(Retries, JsonConsumersReadALinePerAttempt) {
    for (const std::string flaky_result : {"pass", "fail"}) {
        SCOPED_TRACE(flaky_result);
        const process::TempDir state = scratch();
        const auto run = run_ok(
            flaky_program(state.path(), 1,
                          {"--format", "json", "--retries", "2", "--flaky-result", flaky_result,
                           "--test-threads", "1", "--exact", "native_list_empty"}));
        EXPECT_EQ(run.exit_code(), flaky_result == "pass" ? 0 : 101) << describe(run);
        const auto read = consume(PYTHON, {JSON_LINES_READ_SCRIPT}, run.stdout_bytes);
        ASSERT_EQ(read.exit_code(), 0) << describe(read);
        EXPECT_EQ(
            masked_lines(read.stdout_bytes),
            (std::vector<std::string>{
                R"({"concurrency":1,"event":"started","filtered_out":21,"format_version":1,"retries":2,"test_count":1,"type":"suite"})",
                R"({"event":"started","name":"native_list_empty","type":"test"})",
                R"({"attempt":1,"event":"attempt_failed","exec_time":"T","failure":")" + kFailure +
                    R"(","message":")" + kHeadline + R"(","name":"native_list_empty","stdout":")" +
                    kCaptured + R"(","type":"test"})",
                R"({"attempt":2,"event":"ok","exec_time":"T","flaky":true,"name":"native_list_empty","type":"test"})",
                R"({"event":")" + std::string(flaky_result == "pass" ? "ok" : "failed") +
                    R"(","exec_time":"T","failed":0,"filtered_out":21,"flaky":1,"ignored":0,"interrupted":0,"not_run":0,"passed":1,"type":"suite"})"}));
    }
}

// In the timeline every attempt is a bar of its own on the test's lane,
// named with its number, holding its own tool run.
TEST(Retries, TheTimelineDrawsABarPerAttempt) {
    const process::TempDir state = scratch();
    const process::TempDir out = scratch();
    const auto trace = out.path() / "t.json";
    const auto run =
        run_ok(flaky_program(state.path(), 1,
                             {"--retries", "2", "--timeline", trace.string(), "--test-threads", "1",
                              "--exact", "native_list_empty", "native_setup"}));
    ASSERT_EQ(run.exit_code(), 0) << describe(run);
    const auto read = consume(PYTHON, {TIMELINE_READ_SCRIPT, trace.string()}, "");
    ASSERT_EQ(read.exit_code(), 0) << describe(read);
    std::vector<std::string> facts;
    for (const std::string& line : lines_of(read.stdout_bytes)) {
        if (line.starts_with("test ") || line.starts_with("crossing ")) {
            facts.push_back(line);
        } else if (line.starts_with("run ")) {
            facts.push_back(line.substr(0, line.find(" interrupted=")));
        }
    }
    EXPECT_EQ(
        facts,
        (std::vector<std::string>{
            "test native_list_empty (attempt 1) tid=1 result=failed failure=\"" + kHeadline + "\"",
            "test native_list_empty (attempt 2) tid=1 result=ok failure=\"\"",
            "test native_setup tid=1 result=ok failure=\"\"",
            "run tid=1 test=native_list_empty (attempt 1)",
            "run tid=1 test=native_list_empty (attempt 2)", "run tid=1 test=native_setup"}))
        << read.stdout_bytes;
}

// Refused as every experimental option is, and bad values, before any test
// runs, with one line.
TEST(Retries, RefusalsAndBadValuesStopBeforeAnyTest) {
    struct Refusal {
        bool variable;
        std::vector<std::string> args;
        std::string error;
    };
    const std::string not_supported = "error: the experimental option ";
    const std::vector<Refusal> cases = {
        {false, {"--retries", "2"}, not_supported + "'--retries 2' is not supported"},
        {true,
         {"--flaky-result", "fail"},
         not_supported + "'--flaky-result fail' is not supported"},
        {true,
         {"-Z", "unstable-options", "--retries", "0"},
         "error: argument for --retries must be a whole number from 1 to 100 (was 0)\n"},
        {true,
         {"-Z", "unstable-options", "--retries", "x"},
         "error: argument for --retries must be a whole number from 1 to 100 (error: 'x' is not "
         "a decimal number)\n"},
        {true,
         {"-Z", "unstable-options", "--retries", "101"},
         "error: argument for --retries must be a whole number from 1 to 100 (was 101)\n"},
        {true,
         {"-Z", "unstable-options", "--flaky-result", "maybe"},
         "error: argument for --flaky-result must be pass or fail (was maybe)\n"},
    };
    for (const Refusal& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        auto command = selftest::clean_command(NATIVE_ROOK_FAULTY_PATH);
        command.env("ROOK_FAULT", "list-no-marker");
        if (c.variable) {
            command.env("NATIVE_ROOK_UNSTABLE", "1");
        }
        const auto run = run_ok(command.args(c.args));
        EXPECT_EQ(run.exit_code(), 101) << describe(run);
        EXPECT_EQ(run.stdout_bytes, "") << describe(run);
        EXPECT_EQ(run.stderr_bytes.rfind(c.error, 0), 0U) << describe(run);
        EXPECT_EQ(std::count(run.stderr_bytes.begin(), run.stderr_bytes.end(), '\n'), 1)
            << describe(run);
    }
}

}  // namespace
