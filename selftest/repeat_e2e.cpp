// --repeat N in the built test program, against the fault tool: a fault that
// fails now and then shows up in the result lines, the failures section, the
// summary and the tally alike; the JUnit and JSON reports of a repeated run
// are read back by their consumers; and the option is refused as every
// experimental option is.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "selftest/checked_output.hpp"
#include "selftest/suite_run.hpp"
#include "test_support/file_text.hpp"

namespace {

using selftest::describe;
using selftest::run_ok;
using test_support::lines_of;

// Both halves of the opt-in are set here, the variable and "-Z unstable-options". `args` follow
// them on the command line, so a caller passes just the options it is about. The refusal test at
// the end builds its own command, because it needs runs where a half is absent.
process::Command unstable_faulty(const std::string& fault, const std::vector<std::string>& args) {
    auto command = selftest::clean_command(NATIVE_ROOK_FAULTY_PATH);
    command.env("NATIVE_ROOK_UNSTABLE", "1").env("ROOK_FAULT", fault);
    command.args({"-Z", "unstable-options"}).args(args);
    return command;
}

// The count comes from the program's own list, so adding a test to it does not break the expected
// reports. `selected` must not exceed the number of listed tests, or the unsigned subtraction
// wraps. When listing fails, the failure is recorded and 0 is returned, so the calling test still
// goes on to its other checks.
std::size_t filtered_out_of(std::size_t selected) {
    const auto listed = selftest::listed_tests(NATIVE_ROOK_FAULTY_PATH);
    EXPECT_TRUE(listed.ok()) << listed.error().message();
    return listed.ok() ? listed.value().size() - selected : 0;
}

// With a failure chance of one in three, 30 runs all pass with a probability of (2/3)^30, about
// 0.000005. A much smaller count would make the check for at least one failure fail by chance.
constexpr std::size_t kRepetitions = 30;

// The fault fails about one list in three, each call drawing afresh, so which
// repetitions fail differs from run to run; whichever they are, every part of
// the report must name the same ones. Two threads let repetitions overlap.
TEST(Repeat, TallyFailuresAndSummaryAgreeWithTheResultLines) {
    const auto run = run_ok(unstable_faulty(
        "list-fails-one-in-three", {"--repeat", std::to_string(kRepetitions), "--test-threads", "2",
                                    "--exact", "native_list_empty", "native_setup"}));
    const std::vector<std::string> lines = lines_of(run.stdout_bytes);
    // The report opens with an empty line, so the running line is at index 1. This must stop the
    // test, as the next check reads that index.
    ASSERT_GE(lines.size(), 2U) << describe(run);
    EXPECT_EQ(lines[1],
              "running 2 tests " + std::to_string(kRepetitions) + " times, at most 2 at once");
    EXPECT_EQ(run.stderr_bytes, "");

    // The whole line has to match, so block headers, list entries and the summary are passed over.
    // A misspelt result line is passed over too and then shows up below as a missing run.
    static const std::regex result(R"(test (\S+) \(repetition (\d+)\) \.\.\. (ok|FAILED))");
    std::map<std::pair<std::string, std::size_t>, std::string> results;
    std::set<std::size_t> failed;  // repetitions of native_list_empty
    for (const std::string& line : lines) {
        std::smatch match;
        if (!std::regex_match(line, match, result)) {
            continue;
        }
        const auto key = std::pair(match[1].str(), std::stoul(match[2]));
        // emplace leaves an existing entry alone and returns false in `second`, which is how a run
        // reported twice is noticed.
        EXPECT_TRUE(results.emplace(key, match[3]).second) << "reported twice: " << line;
        if (match[3] == "FAILED") {
            // The fault touches the list call alone, so a failed native_setup is an error in its
            // own right.
            EXPECT_EQ(key.first, "native_list_empty") << line;
            failed.insert(key.second);
        }
    }
    // Every run of both tests, once.
    EXPECT_EQ(results.size(), 2 * kRepetitions) << describe(run);
    // The total of 60 would also hold if a run were numbered 31 in place of 30. Looking up each
    // number from 1 to 30 for both tests rules that out.
    for (std::size_t repetition = 1; repetition <= kRepetitions; ++repetition) {
        EXPECT_TRUE(results.contains({"native_list_empty", repetition})) << repetition;
        EXPECT_TRUE(results.contains({"native_setup", repetition})) << repetition;
    }
    // One list in three fails: that none or all of 30 do is a fault, not chance
    // (the odds are below one in 100000).
    ASSERT_FALSE(failed.empty()) << describe(run);
    // Together with the check above, this guarantees a mix of passed and failed runs. The check
    // above also has to stop the test, since the first element of `failed` is read further down.
    ASSERT_LT(failed.size(), kRepetitions) << describe(run);
    EXPECT_EQ(run.exit_code(), 101);

    // The failures section: a block per failed run with the check's message,
    // then their names by repetition.
    std::string names;
    // The set is sorted, so `names` is built in ascending repetition order. The report must list
    // them that way even when two threads finish the runs in another order.
    for (const std::size_t repetition : failed) {
        const std::string name =
            "native_list_empty (repetition " + std::to_string(repetition) + ")";
        const std::string block = "---- " + name + " stdout ----\n";
        const auto at = run.stdout_bytes.find(block);
        ASSERT_NE(at, std::string::npos) << block << describe(run);
        // Both searches start at this block's header. If the next line beginning with "list_empty"
        // carries another text, the first search finds a later place or none, and the two
        // positions differ.
        EXPECT_EQ(run.stdout_bytes.find("\nlist_empty stderr should contain 'No rooks.', got: "
                                        "No rooks\n",
                                        at),
                  run.stdout_bytes.find("\nlist_empty", at))
            << block;
        names += "    " + name + "\n";
    }
    // The names are enclosed by the title and the summary in one search text, so an additional,
    // absent or misplaced name makes it fail.
    EXPECT_NE(run.stdout_bytes.find("\nfailures:\n" + names + "\ntest result: FAILED. "),
              std::string::npos)
        << describe(run);

    // Passed and failed count runs, while the filtered-out number below counts tests. With 10
    // failures, 50 of the 60 runs passed.
    const std::string passed = std::to_string(2 * kRepetitions - failed.size());
    // Only the time is left open. With 10 failures, the lowest at repetition 3, the summary must
    // say "50 passed; 10 failed" and the tally "10 of 30 runs failed (first: repetition 3)".
    // "First" means the lowest number, not the run that finished first.
    const std::regex ending(
        "\ntest result: FAILED\\. " + passed + " passed; " + std::to_string(failed.size()) +
        " failed; 0 ignored; 0 measured; " + std::to_string(filtered_out_of(2)) +
        " filtered out; finished in \\d+\\.\\d\\ds\n\n"
        "native_list_empty: " +
        std::to_string(failed.size()) + " of " + std::to_string(kRepetitions) +
        " runs failed \\(first: repetition " + std::to_string(*failed.begin()) + "\\)\n\n$");
    EXPECT_TRUE(std::regex_search(run.stdout_bytes, ending)) << describe(run);
}

// PYTHONIOENCODING makes Python read and write UTF-8 whatever the locale, so its output can be
// compared byte for byte. The exit code is left to the caller to check.
process::Output consume(const std::string& program, const std::vector<std::string>& args,
                        const std::string& input) {
    process::Command command(program);
    command.args(args).env("PYTHONIOENCODING", "utf-8").stdin_bytes(input);
    return run_ok(std::move(command));
}

// The lines of a consumer's reading, with thread ids and source places masked.
std::vector<std::string> masked_lines(const std::string& text) {
    // The file path is part of the pattern, so a failure reported from another file stays unmasked
    // and the comparison fails.
    static const std::regex location(R"(\(\d+\) failed at tests/native_rook\.cpp:\d+:\d+:)");
    std::vector<std::string> lines;
    for (const std::string& line : lines_of(text)) {
        lines.push_back(std::regex_replace(line, location, "(ID) failed at L:"));
    }
    return lines;
}

// What native_list_empty reports under the fault "list-no-marker", as JSON
// texts: the check's message, the failure (location and message), and the
// captured output.
const std::string kHeadline = "list_empty stderr should contain 'No rooks.', got: No rooks";
// The doubled backslashes stand for the two characters \n, since the readers print a line feed
// inside a JSON string in escaped form.
const std::string kFailure = "thread 'native_list_empty' (ID) failed at L:\\n" + kHeadline + "\\n";
// The capture adds a line feed before the failure and another after it, so this text ends in two:
// the message's own and the added one.
const std::string kCaptured = "\\n" + kFailure + "\\n";

// In JUnit the repetition belongs to the case name, which keeps the runs of one test apart. The
// JSON report has a field of its own for it.
std::string run_of(const std::string& name, int repetition) {
    return name + " (repetition " + std::to_string(repetition) + ")";
}

TEST(Repeat, JunitConsumersReadATestCasePerRun) {
    // This fault fails on both repetitions, and a single thread keeps the order of runs fixed, so
    // the whole document can be compared with a constant list.
    const auto run = run_ok(
        unstable_faulty("list-no-marker", {"--format", "junit", "--repeat", "2", "--test-threads",
                                           "1", "--exact", "native_list_empty", "native_setup"}));
    EXPECT_EQ(run.exit_code(), 101) << describe(run);
    EXPECT_EQ(run.stderr_bytes, "");
    const auto lint = consume(XMLLINT, {"--noout", "-"}, run.stdout_bytes);
    EXPECT_EQ(lint.exit_code(), 0) << describe(lint);
    const auto read = consume(PYTHON, {JUNIT_READ_SCRIPT}, run.stdout_bytes);
    ASSERT_EQ(read.exit_code(), 0) << describe(read);

    // The suite counts runs: 2 tests times 2 repetitions make 4, of which the 2 list runs failed.
    std::vector<std::string> expected = {
        R"({"errors":0,"failures":2,"properties":{"repetitions":"2"},"skipped":0,"suite":"native_rook","tests":4,"timed":true})"};
    // Repetition 1 of both tests comes before repetition 2 of either.
    for (const int repetition : {1, 2}) {
        expected.push_back(
            R"({"case":")" + run_of("native_list_empty", repetition) +
            R"(","classname":"native_rook","results":[{"kind":"Failure","message":")" + kHeadline +
            R"(","text":")" + kFailure + R"("}],"system_out":")" + kCaptured +
            R"(","timed":true})");
        expected.push_back(
            R"({"case":")" + run_of("native_setup", repetition) +
            R"(","classname":"native_rook","results":[],"system_out":null,"timed":true})");
    }
    EXPECT_EQ(masked_lines(read.stdout_bytes), expected);
}

TEST(Repeat, JsonConsumersReadTheRepetitionOfEveryRun) {
    // With one thread, the started event of a run is directly followed by its result. With more
    // threads, events of different runs could interleave and the list below would not hold.
    const auto run = run_ok(
        unstable_faulty("list-no-marker", {"--format", "json", "--repeat", "2", "--test-threads",
                                           "1", "--exact", "native_list_empty", "native_setup"}));
    EXPECT_EQ(run.exit_code(), 101) << describe(run);
    EXPECT_EQ(run.stderr_bytes, "");
    const auto read = consume(PYTHON, {JSON_LINES_READ_SCRIPT}, run.stdout_bytes);
    ASSERT_EQ(read.exit_code(), 0) << describe(read);

    const std::string filtered_out = std::to_string(filtered_out_of(2));
    // Here test_count stays at 2 and the repetitions stand beside it, unlike the JUnit total of 4.
    std::vector<std::string> expected = {
        R"({"concurrency":1,"event":"started","filtered_out":)" + filtered_out +
        R"(,"format_version":1,"repetitions":2,"test_count":2,"type":"suite"})"};
    // The repetition is a string only to be pasted into the text. It stands there without quotes,
    // so the consumer must read it as a number.
    for (const std::string repetition : {"1", "2"}) {
        expected.push_back(R"({"event":"started","name":"native_list_empty","repetition":)" +
                           repetition + R"(,"type":"test"})");
        expected.push_back(R"({"event":"failed","exec_time":"T","failure":")" + kFailure +
                           R"(","message":")" + kHeadline +
                           R"(","name":"native_list_empty","repetition":)" + repetition +
                           R"(,"stdout":")" + kCaptured + R"(","type":"test"})");
        expected.push_back(R"({"event":"started","name":"native_setup","repetition":)" +
                           repetition + R"(,"type":"test"})");
        expected.push_back(R"({"event":"ok","exec_time":"T","name":"native_setup","repetition":)" +
                           repetition + R"(,"type":"test"})");
    }
    // The closing event counts runs again, 2 failed and 2 passed. The "T" for the time is already
    // in the reader's output, as masked_lines changes failure locations only.
    expected.push_back(R"({"event":"failed","exec_time":"T","failed":2,"filtered_out":)" +
                       filtered_out +
                       R"(,"ignored":0,"interrupted":0,"not_run":0,"passed":2,"type":"suite"})");
    EXPECT_EQ(masked_lines(read.stdout_bytes), expected);
}

// Refused as every experimental option is, before any test runs.
TEST(Repeat, IsRefusedWithoutTheOptInAndOutOfRange) {
    struct Case {
        bool variable;
        std::vector<std::string> args;
        std::string error;  // how standard error begins
    };
    // The cases go from no opt-in, to the variable without "-Z unstable-options", to both with
    // 10001, the first number above the range.
    const std::vector<Case> cases = {
        {false,
         {"--repeat", "3"},
         "error: the experimental option '--repeat 3' is not supported by this test program"},
        {true,
         {"--repeat", "3"},
         "error: the experimental option '--repeat 3' is not supported by this test program"},
        {true,
         {"-Z", "unstable-options", "--repeat", "10001"},
         "error: argument for --repeat must be a whole number from 1 to 10000 (was 10001)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        auto command = selftest::clean_command(NATIVE_ROOK_FAULTY_PATH);
        // A variable inherited from the calling environment would otherwise blur the first case.
        command.env_remove("NATIVE_ROOK_UNSTABLE");
        if (c.variable) {
            command.env("NATIVE_ROOK_UNSTABLE", "1");
        }
        const auto run = run_ok(command.args(c.args));
        EXPECT_EQ(run.exit_code(), 101) << describe(run);
        // A started run would have printed its running line, so empty output shows that the
        // refusal came first.
        EXPECT_EQ(run.stdout_bytes, "") << describe(run);
        // rfind with position 0 can match only at the very start, which makes this a prefix test.
        EXPECT_EQ(run.stderr_bytes.rfind(c.error, 0), 0U) << describe(run);
        EXPECT_EQ(std::count(run.stderr_bytes.begin(), run.stderr_bytes.end(), '\n'), 1)
            << describe(run);
    }
}

}  // namespace
