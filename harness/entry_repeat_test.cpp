// Runs with --repeat N: the selection runs N times, each result names its
// repetition, a tally of the failed tests follows the summary, and fail-fast,
// the shuffle and the machine-read forms deal in runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "harness/console/console_sink.hpp"
#include "harness/core/failure.hpp"
#include "harness/report/console_report.hpp"
#include "harness/report/console_text.hpp"
#include "harness/run/run_record.hpp"
#include "harness/select/shuffle.hpp"
#include "test_support/fake_console.hpp"
#include "test_support/file_text.hpp"
#include "test_support/harness_run.hpp"
#include "test_support/shared_count.hpp"

namespace harness {
namespace {

using namespace std::chrono_literals;
using test_support::FakeConsole;
using test_support::HarnessRun;
using test_support::lines_of;
using test_support::SharedCount;
using test_support::TwentyTwoPassing;

// Runs the registry as the wrapped run_harness does, with the option and the variable for unstable
// options already set. The arguments are taken by value, so the insertion at the front leaves the
// caller's vector alone and one vector can serve several runs. The console is made here, so a test
// that needs other console settings has to call test_support::run_harness itself.
HarnessRun run_repeated(std::vector<std::string> args, std::span<const TestDesc> registry) {
    FakeConsole console;
    console.variables["NATIVE_ROOK_UNSTABLE"] = "1";
    args.insert(args.begin(), "-Zunstable-options");
    return test_support::run_harness(args, registry, console);
}

// State the test bodies share with the tests that check them. The bodies take no arguments and
// capture nothing, so a global is their way to report back, and its counts are atomic because runs
// may overlap on several threads.
struct RepeatShared {
    // Counts calls, not repetitions: the two agree only when runs go one after another from a
    // fresh count.
    std::atomic<int> flaky_calls{0};
    std::atomic<int> bodies_run{0};
    // Each run adds 1 on entry and takes it off again on leaving; the highest value reached stays
    // readable after the runs have left.
    SharedCount running_at_once;
};
RepeatShared repeat_shared;

// Clears the shared state before each test, since googletest builds a new fixture object for each
// one. Without this, flaky would go on counting from an earlier test: after a run of twelve calls
// the next would be call 13, and no call would fail any more. A test that runs the harness twice
// keeps the counts between the two runs.
class RepeatRun : public ::testing::Test {
protected:
    RepeatRun() {
        repeat_shared.flaky_calls = 0;
        repeat_shared.bodies_run = 0;
        repeat_shared.running_at_once.reset();
    }
};

void pass_and_count() { ++repeat_shared.bodies_run; }

// Fails on its 2nd, 3rd and 10th call: with one thread, in those repetitions.
void flaky() {
    ++repeat_shared.bodies_run;
    // The increment and the read are one atomic step, so two overlapping runs can't both take
    // themselves for call 2.
    const int call = ++repeat_shared.flaky_calls;
    if (call == 2 || call == 3 || call == 10) {
        harness::fail("flaky failed on call " + std::to_string(call));
    }
}

// With one thread and no shuffle the order is a, b, a, b and so on, which makes call k of flaky
// the one in repetition k.
const TestDesc kPassAndFlaky[] = {{"a_pass", pass_and_count}, {"b_flaky", flaky}};

// The report with each failure location's thread id and place, and the
// summary's time, masked.
std::string masked(const std::string& out) {
    // The place is matched up to its line and column but not past the end of the line, so one
    // replacement can't swallow the text of two failures.
    static const std::regex location(R"(\(\d+\) failed at [^\n]*:\d+:\d+:)");
    static const std::regex time(R"(finished in \d+\.\d\ds)");
    return std::regex_replace(std::regex_replace(out, location, "(ID) failed at L:"), time,
                              "finished in Ts");
}

// Puts the same number into the heading and into the message, so it fits only serial runs, in
// which flaky's call number equals the repetition.
std::string failure_block(int repetition) {
    const std::string rep = std::to_string(repetition);
    return "---- b_flaky (repetition " + rep +
           ") stdout ----\n\nthread 'b_flaky' (ID) failed at L:\nflaky failed on call " + rep +
           "\n\n";
}

TEST_F(RepeatRun, EachResultNamesItsRepetitionAndATallyFollowsTheSummary) {
    const HarnessRun run = run_repeated({"--repeat", "12", "--test-threads", "1"}, kPassAndFlaky);
    EXPECT_EQ(run.status, 101);
    EXPECT_EQ(run.err, "");
    // The opening line gives tests and repetitions apart, while the summary below counts runs: 2
    // tests times 12 are 24 runs, of which 3 fail and 21 pass.
    std::string expected = "\nrunning 2 tests 12 times, at most 1 at once\n";
    for (int repetition = 1; repetition <= 12; ++repetition) {
        const std::string rep = std::to_string(repetition);
        // Must name the same calls as the condition in flaky.
        const bool fails = repetition == 2 || repetition == 3 || repetition == 10;
        expected += "test a_pass (repetition " + rep + ") ... ok\n";
        expected += "test b_flaky (repetition " + rep + ") ... " + (fails ? "FAILED\n" : "ok\n");
    }
    // The failed runs by name and then by repetition as a number: 10 comes last.
    expected += "\nfailures:\n\n" + failure_block(2) + failure_block(3) + failure_block(10) +
                "\nfailures:\n"
                "    b_flaky (repetition 2)\n"
                "    b_flaky (repetition 3)\n"
                "    b_flaky (repetition 10)\n"
                "\ntest result: FAILED. 21 passed; 3 failed; 0 ignored; 0 measured; 0 filtered "
                "out; finished in Ts\n\n"
                "b_flaky: 3 of 12 runs failed (first: repetition 2)\n\n";
    EXPECT_EQ(masked(run.out), expected);
}

TEST_F(RepeatRun, TerseFormNamesFailedRunsAndCountsProgressInRuns) {
    const HarnessRun run =
        run_repeated({"-q", "--repeat", "12", "--test-threads", "1"}, kPassAndFlaky);
    EXPECT_EQ(run.status, 101);
    const std::vector<std::string> lines = lines_of(run.out);
    // The checks below index up to lines[7], so a shorter report has to end the test here.
    ASSERT_GE(lines.size(), 8U) << run.out;
    EXPECT_EQ(lines[1], "running 2 tests 12 times, at most 1 at once");
    // The progress marker counts the 24 planned runs.
    EXPECT_EQ(lines[2], "... 3/24");
    // A failure ends the line of dots and takes a line of its own. Two runs of repetition 1 and
    // a_pass of repetition 2 give three dots, and the failure is result 4. One more dot makes 5,
    // the next failure is 6, then twelve dots from repetitions 4 to 9 and one from a_pass in
    // repetition 10 make 19.
    EXPECT_EQ(lines[3], "b_flaky (repetition 2) --- FAILED");
    EXPECT_EQ(lines[4], ". 5/24");
    EXPECT_EQ(lines[5], "b_flaky (repetition 3) --- FAILED");
    EXPECT_EQ(lines[6], "............. 19/24");
    EXPECT_EQ(lines[7], "b_flaky (repetition 10) --- FAILED");
    EXPECT_TRUE(run.out.ends_with("\nb_flaky: 3 of 12 runs failed (first: repetition 2)\n\n"))
        << run.out;
}

// Without failures there is nothing to tally; without --repeat no name
// carries a repetition and the report is as it always was.
TEST_F(RepeatRun, NoTallyWithoutFailuresAndNoRepetitionWithoutTheOption) {
    const TestDesc passing[] = {{"a_pass", pass_and_count}};
    const HarnessRun repeated = run_repeated({"--repeat", "3"}, passing);
    EXPECT_EQ(repeated.status, 0);
    // Searching backwards from position 0 can match only at the start, so this is a prefix check.
    // It stops before the repetition number because the three runs may finish in any order.
    EXPECT_EQ(repeated.out.rfind(
                  "\nrunning 1 test 3 times, at most 3 at once\ntest a_pass (repetition ", 0),
              0U)
        << repeated.out;
    // The pattern puts the summary at the end of the text, where a tally would otherwise follow
    // it.
    EXPECT_TRUE(std::regex_search(
        repeated.out,
        std::regex(R"(\n\ntest result: ok\. 3 passed; 0 failed; 0 ignored; 0 measured; 0 )"
                   R"(filtered out; finished in \d+\.\d\ds\n\n$)")))
        << repeated.out;

    // flaky passes here because this is its first call: the run above used a registry without it,
    // so the count still stands at 0.
    const HarnessRun plain = run_repeated({"--test-threads", "1"}, kPassAndFlaky);
    EXPECT_EQ(masked(plain.out),
              "\nrunning 2 tests\ntest a_pass ... ok\ntest b_flaky ... ok\n\ntest result: ok. 2 "
              "passed; 0 failed; 0 ignored; 0 measured; 0 filtered out; finished in Ts\n\n");
}

// Repetitions overlap as far as the thread count allows: each run of this
// test waits until another run of it is going on at the same time.
TEST_F(RepeatRun, RepetitionsOfOneTestRunAtTheSameTime) {
    const TestDesc meets_itself[] = {{"a_meets_itself", [] {
                                          repeat_shared.running_at_once.add(1);
                                          // Waits for the highest count, not the present one. The
                                          // run that sees 2 first may leave and lower the count to
                                          // 1 before the other looks, and that other run would
                                          // then wait in vain.
                                          const bool met =
                                              repeat_shared.running_at_once.wait_for_highest(2);
                                          // Comes before the failure check, so a run that met no
                                          // other also takes itself off the count.
                                          repeat_shared.running_at_once.add(-1);
                                          if (!met) {
                                              harness::fail("no other repetition ran at once");
                                          }
                                      }}};
    const HarnessRun run = run_repeated({"--repeat", "2", "--test-threads", "2"}, meets_itself);
    EXPECT_EQ(run.status, 0) << run.out;
    // Either run may finish first, so each line is looked for by itself.
    EXPECT_NE(run.out.find("test a_meets_itself (repetition 1) ... ok\n"), std::string::npos);
    EXPECT_NE(run.out.find("test a_meets_itself (repetition 2) ... ok\n"), std::string::npos);
}

// Without a thread count, a repeated run keeps several runs per processor in
// flight, since its runs mostly wait: on one processor, 16 at once, each run
// here waiting until all 16 are going, and never more.
TEST_F(RepeatRun, DefaultKeepsSixteenRunsPerProcessorInFlight) {
    const TestDesc waits_for_sixteen[] = {
        {"a_waits_for_sixteen", [] {
             repeat_shared.running_at_once.add(1);
             // Fewer than 16 runs in flight would leave this unmet and fail the run, which proves
             // the lower bound; the check of the highest count at the end proves the upper one.
             const bool met = repeat_shared.running_at_once.wait_for_highest(16);
             repeat_shared.running_at_once.add(-1);
             if (!met) {
                 harness::fail("fewer than 16 runs ran at once");
             }
         }}};
    FakeConsole console;
    console.variables["NATIVE_ROOK_UNSTABLE"] = "1";
    // One processor makes the expected limit 16 times 1. The 32 repetitions are more than that, so
    // it is the limit and not the number of runs that decides how many go at once.
    console.processors = 1;
    const HarnessRun run = test_support::run_harness({"-Zunstable-options", "--repeat", "32"},
                                                     waits_for_sixteen, console);
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.out.rfind("\nrunning 1 test 32 times, at most 16 at once\n", 0), 0U) << run.out;
    EXPECT_EQ(repeat_shared.running_at_once.highest(), 16);
}

TEST_F(RepeatRun, FailFastStartsNoRunAfterTheFirstFailure) {
    const HarnessRun run =
        run_repeated({"--repeat", "5", "--fail-fast", "--test-threads", "1"}, kPassAndFlaky);
    EXPECT_EQ(run.status, 101);
    // a_pass and b_flaky run in repetition 1, then again in repetition 2, where flaky's second
    // call fails: four bodies. Of the 10 planned runs 6 are left, and the tally says 1 of 2
    // because b_flaky ran only twice. One thread is needed for these numbers, since with more,
    // other runs could be under way at the failure.
    EXPECT_EQ(repeat_shared.bodies_run, 4);
    EXPECT_NE(run.out.find("test a_pass (repetition 2) ... ok\ntest b_flaky (repetition 2) ... "
                           "FAILED\n\nfailures:"),
              std::string::npos)
        << run.out;
    // The six runs never started count as ignored.
    EXPECT_TRUE(masked(run.out).ends_with(
        "\ntest result: FAILED. 3 passed; 1 failed; 6 ignored; 0 measured; 0 filtered out; "
        "finished in Ts\n\nb_flaky: 1 of 2 runs failed (first: repetition 2)\n\n"))
        << run.out;
}

// The names in the order of their result lines, one list per repetition.
std::vector<std::vector<std::string>> orders_by_repetition(const std::string& out,
                                                           std::size_t repetitions) {
    // Has to match the whole line and takes only passing results, so a failed run would be absent
    // from its list.
    static const std::regex line(R"(test (\S+) \(repetition (\d+)\) \.\.\. ok)");
    std::vector<std::vector<std::string>> orders(repetitions);
    for (const std::string& text : lines_of(out)) {
        std::smatch match;
        if (std::regex_match(text, match, line)) {
            // Repetitions count from 1 and the lists from 0. A repetition above the number asked
            // for makes at() throw, and so does 0, which wraps round to a huge index.
            orders.at(std::stoul(match[2]) - 1).push_back(match[1]);
        }
    }
    return orders;
}

TEST_F(RepeatRun, ShuffleDrawsANewOrderForEachRepetitionFromOneSeed) {
    const TwentyTwoPassing registry;
    const std::vector<std::string> args = {"--shuffle-seed", "7", "--repeat", "3",
                                           "--test-threads", "1"};
    const HarnessRun run = run_repeated(args, registry.tests);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out.rfind("\nrunning 22 tests 3 times, at most 1 at once (shuffle seed: 7)\n", 0),
              0U)
        << run.out;
    // With one thread the result lines come in the order the runs were made, so they show the
    // shuffled order itself.
    const auto orders = orders_by_repetition(run.out, 3);
    // The first repetition in the order the seed gives a run without --repeat.
    std::vector<std::string> unrepeated;
    // shuffled_order gives positions in the registry, which are turned into names here to compare
    // with the report.
    for (const std::size_t position : shuffled_order(registry.names.size(), 7)) {
        unrepeated.push_back(registry.names[position]);
    }
    EXPECT_EQ(orders[0], unrepeated);
    // Every repetition runs every test once, each in an order of its own.
    for (std::vector<std::string> order : orders) {
        // Sorts a copy, since the orders are compared with each other further down. The comparison
        // relies on the registry's names being in ascending order.
        std::sort(order.begin(), order.end());
        EXPECT_EQ(order, registry.names);
    }
    // All three pairs are compared, since two unequal neighbours would still allow the third order
    // to equal the first. The seed is fixed, so the outcome is the same each time and not left to
    // chance.
    EXPECT_NE(orders[1], orders[0]);
    EXPECT_NE(orders[2], orders[1]);
    EXPECT_NE(orders[2], orders[0]);
    // The seed repeats all of them.
    EXPECT_EQ(orders_by_repetition(run_repeated(args, registry.tests).out, 3), orders);
}

// Each "exec_time" value as "T".
std::vector<std::string> json_lines(const std::string& out) {
    static const std::regex time(R"("exec_time":\d+\.\d{3})");
    std::vector<std::string> lines;
    for (const std::string& line : lines_of(out)) {
        lines.push_back(std::regex_replace(line, time, R"("exec_time":T)"));
    }
    return lines;
}

TEST_F(RepeatRun, JsonLinesNameTheRepetitionOfEveryRun) {
    const TestDesc registry[] = {{"a_pass", pass_and_count},
                                 {"b_fail", [] { harness::fail("b went wrong"); }}};
    const HarnessRun run = run_repeated(
        {"--format", "json", "--repeat", "2", "--fail-fast", "--test-threads", "1"}, registry);
    EXPECT_EQ(run.status, 101);
    const std::vector<std::string> lines = json_lines(run.out);
    // One line opens the suite and one closes it, the two runs of repetition 1 give a start and a
    // result each, and the two of repetition 2 are reported as not run: 2 + 4 + 2 = 8.
    ASSERT_EQ(lines.size(), 8U) << run.out;
    EXPECT_EQ(lines[0], R"({"type":"suite","event":"started","format_version":1,"test_count":2,)"
                        R"("filtered_out":0,"concurrency":1,"repetitions":2})");
    EXPECT_EQ(lines[1], R"({"type":"test","event":"started","name":"a_pass","repetition":1})");
    EXPECT_EQ(lines[2],
              R"({"type":"test","event":"ok","name":"a_pass","repetition":1,"exec_time":T})");
    EXPECT_EQ(lines[3], R"({"type":"test","event":"started","name":"b_fail","repetition":1})");
    // Compares only the start of the line, which goes on after the message.
    EXPECT_EQ(
        lines[4].rfind(
            R"({"type":"test","event":"failed","name":"b_fail","repetition":1,"exec_time":T,"message":"b went wrong",)",
            0),
        0U)
        << lines[4];
    EXPECT_EQ(lines[5], R"({"type":"test","event":"not_run","name":"a_pass","repetition":2})");
    EXPECT_EQ(lines[6], R"({"type":"test","event":"not_run","name":"b_fail","repetition":2})");
    // This form counts the runs that fail-fast left out under not_run and keeps ignored at 0,
    // where the console report adds them to the ignored ones.
    EXPECT_EQ(lines[7],
              R"({"type":"suite","event":"failed","passed":1,"failed":1,"ignored":0,"not_run":2,)"
              R"("interrupted":0,"filtered_out":0,"exec_time":T})");
}

TEST_F(RepeatRun, JunitHoldsOneTestCasePerRun) {
    const HarnessRun run =
        run_repeated({"--format", "junit", "--repeat", "3", "--test-threads", "2"}, kPassAndFlaky);
    EXPECT_EQ(run.status, 101);
    std::vector<std::string> cases;
    for (const std::string& line : lines_of(run.out)) {
        if (line.starts_with("    <testcase ")) {
            // Takes out the time attribute, which differs from run to run, so that the rest can be
            // compared exactly.
            cases.push_back(std::regex_replace(line, std::regex(R"( time="[0-9.]+")"), ""));
        }
    }
    // By repetition, then in registry order, whatever order they finished in.
    const std::vector<std::string> names = {"a_pass (repetition 1)", "b_flaky (repetition 1)",
                                            "a_pass (repetition 2)", "b_flaky (repetition 2)",
                                            "a_pass (repetition 3)", "b_flaky (repetition 3)"};
    // Two threads: which repetitions of b_flaky fail depends on the order of
    // its calls; two of them do, and only those have a body.
    ASSERT_EQ(cases.size(), 6U) << run.out;
    // flaky is called three times in all, and calls 2 and 3 fail whichever repetitions they fall
    // in, so the number of bodies is fixed though their places are not.
    std::size_t with_body = 0;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // Cuts after the last quotation mark, which drops the closing "/>" or ">" and leaves the
        // attributes in the same form for passed and failed runs.
        const std::string opened = cases[i].substr(0, cases[i].rfind('"') + 1);
        EXPECT_EQ(opened, "    <testcase classname=\"native_rook\" name=\"" + names[i] + "\"");
        // A test case with a body ends in a quotation mark and ">"; one without has a slash
        // between the two and doesn't match.
        with_body += cases[i].ends_with("\">") ? 1 : 0;
        if (names[i].starts_with("a_pass")) {
            EXPECT_TRUE(cases[i].ends_with("\"/>")) << cases[i];
        }
    }
    EXPECT_EQ(with_body, 2U) << run.out;
    EXPECT_NE(run.out.find(
                  R"(<testsuite name="native_rook" tests="6" failures="2" errors="0" skipped="0")"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("<property name=\"repetitions\" value=\"3\"/>"), std::string::npos);
}

// The same test running twice at once: the record must tell its runs apart.
TEST(RepeatRecord, AnInterruptionFindsEachRunWhereItIs) {
    static const TestDesc tests[] = {{"a_twice", test_support::empty_test},
                                     {"b_later", test_support::empty_test}};
    const TestDesc* const selected[] = {&tests[0], &tests[1]};
    std::stringbuf out;
    std::stringbuf err;
    ConsoleSink sink(out, err);
    RunRecord record;
    PrettyReport report(sink, ReportStyle{});
    Listeners listeners;
    // Record and report hear the same events, so the interruption taken from the record fits what
    // the report has already written.
    listeners.add(record);
    listeners.add(report);

    const RunClock::time_point start = RunClock::now();
    listeners.run_started(
        RunStart{selected, 0, 2, std::nullopt, start, std::chrono::system_clock::now(), 2});
    // Two starts of one test, told apart by the repetition at the end. Only the second one
    // finishes below, so a record that went by the test alone could strike off the wrong run.
    listeners.test_started(TestStart{&tests[0], 0, start, 1});
    listeners.test_started(TestStart{&tests[0], 1, start, 2});
    TestOutcome failed{TestStatus::failed, "", ""};
    failed.failure = FailureReport{"", "a went wrong"};
    listeners.test_finished(FinishedTest{&tests[0], failed, 1, start, start + 5ms, 2});
    const RunInterruption interruption = record.interruption(start + 10ms);
    listeners.run_interrupted(interruption);

    ASSERT_EQ(interruption.running.size(), 1U);
    EXPECT_EQ(interruption.running[0].run(), (TestRun{&tests[0], 1}));
    // Four runs were planned and two started, which leaves both repetitions of b_later.
    EXPECT_EQ(interruption.so_far.not_run, (std::vector<TestRun>{{&tests[1], 1}, {&tests[1], 2}}));
    // The interrupted run counts among the 2 failed, and the two runs never started among the
    // ignored. The tally takes only the finished run, hence 1 of 1.
    EXPECT_EQ(masked(out.str()),
              "\nrunning 2 tests 2 times, at most 2 at once\n"
              "test a_twice (repetition 2) ... FAILED\n"
              "test a_twice (repetition 1) ... interrupted\n"
              "\nfailures:\n\nfailures:\n    a_twice (repetition 2)\n"
              "\ntest result: interrupted. 0 passed; 2 failed; 2 ignored; 0 measured; 0 filtered "
              "out; finished in Ts\n\n"
              "a_twice: 1 of 1 run failed (first: repetition 2)\n\n");
}

// The tally counts the runs that ran, and names the lowest failed
// repetition, whatever order the runs finished in.
TEST(RepeatTally, CountsRunsAndNamesTheFirstFailedRepetition) {
    static const TestDesc tests[] = {{"a", test_support::empty_test},
                                     {"b", test_support::empty_test}};
    // Stores the address of the test it is given, so it must be passed an element of the array,
    // not a temporary.
    const auto finished = [](const TestDesc& test, TestStatus status,
                             std::optional<std::size_t> repetition) {
        FinishedTest run{&test, TestOutcome{status, "", ""}};
        run.repetition = repetition;
        return run;
    };
    struct Case {
        std::string name;
        std::vector<FinishedTest> runs;
        std::string tally;
    };
    // In the third case b fails in repetition 5, passes 1 and fails 2, which makes 2 of 3 with 2
    // as the first; a passes 1 and fails 3. The line for a comes first although b finished first.
    // The last case also shows the singular "1 run".
    const std::vector<Case> cases = {
        {"no failures", {finished(tests[0], TestStatus::passed, 1)}, ""},
        {"no repetitions", {finished(tests[0], TestStatus::failed, std::nullopt)}, ""},
        {"later repetition finished first",
         {finished(tests[1], TestStatus::failed, 5), finished(tests[0], TestStatus::passed, 1),
          finished(tests[1], TestStatus::passed, 1), finished(tests[1], TestStatus::failed, 2),
          finished(tests[0], TestStatus::failed, 3)},
         "a: 1 of 2 runs failed (first: repetition 3)\n"
         "b: 2 of 3 runs failed (first: repetition 2)\n\n"},
        {"ignored runs are no runs",
         {finished(tests[0], TestStatus::ignored, 1), finished(tests[0], TestStatus::failed, 2)},
         "a: 1 of 1 run failed (first: repetition 2)\n\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunSummary summary;
        summary.finished = c.runs;
        EXPECT_EQ(tally_text(summary), c.tally);
    }
}

}  // namespace
}  // namespace harness
