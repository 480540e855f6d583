// Runs with the experimental options enabled (NATIVE_ROOK_UNSTABLE=1 and
// -Z unstable-options): fail-fast, the shuffled start order, the machine-read
// report forms and the options that change the selection.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "harness/cli/help.hpp"
#include "harness/console/capture.hpp"
#include "harness/core/failure.hpp"
#include "harness/run/coordinator.hpp"
#include "harness/select/shuffle.hpp"
#include "test_support/fake_console.hpp"
#include "test_support/file_text.hpp"
#include "test_support/harness_run.hpp"
#include "test_support/shared_count.hpp"

namespace harness {
namespace {

using test_support::FakeConsole;
using test_support::HarnessRun;
using test_support::lines_of;
using test_support::SharedCount;
using test_support::TwentyTwoPassing;

// Opens both halves of the gate, the variable and the switch. Variables that a test has already
// put on the console stay, since this adds one entry to them.
HarnessRun run_unstable(std::vector<std::string> args, std::span<const TestDesc> registry,
                        FakeConsole& console) {
    console.variables["NATIVE_ROOK_UNSTABLE"] = "1";
    args.insert(args.begin(), "-Zunstable-options");
    return test_support::run_harness(args, registry, console);
}

// For tests that need no variables of their own and look at nothing but the returned run.
HarnessRun run_unstable(std::vector<std::string> args, std::span<const TestDesc> registry) {
    FakeConsole console;
    return run_unstable(std::move(args), registry, console);
}

// Test bodies are plain function pointers and can capture nothing, so they reach their counters
// through this global. The count is atomic because bodies run on worker threads.
struct UnstableShared {
    std::atomic<int> bodies_run{0};
    // Raised by the listener once the coordinator has taken in a failure.
    SharedCount failures_known;
};
UnstableShared unstable_shared;

class UnstableRun : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so counts left by an earlier test in this
    // process do not leak into the next.
    UnstableRun() {
        unstable_shared.bodies_run = 0;
        unstable_shared.failures_known.reset();
    }
};

void counted_pass() { ++unstable_shared.bodies_run; }
void counted_fail() {
    // Counted before failing, so that bodies_run tells how many bodies started, whatever their
    // result.
    ++unstable_shared.bodies_run;
    harness::fail("b went wrong");
}

// Names ascend, as a registry requires; on one thread and unshuffled, a_pass therefore runs before
// b_fail. The single failure in second place leaves two tests for fail-fast to hold back.
const TestDesc kFourTests[] = {{"a_pass", counted_pass},
                               {"b_fail", counted_fail},
                               {"c_pass", counted_pass},
                               {"d_pass", counted_pass}};

TEST_F(UnstableRun, FailFastStartsNothingAfterTheFirstFailure) {
    // One thread makes the count exact: a_pass and b_fail run, and the failure is known before
    // c_pass could start.
    const HarnessRun run = run_unstable({"--fail-fast", "--test-threads=1"}, kFourTests);
    EXPECT_EQ(run.status, 101);
    EXPECT_EQ(unstable_shared.bodies_run, 2);
    EXPECT_EQ(run.out.find("c_pass"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("test a_pass ... ok\ntest b_fail ... FAILED\n"), std::string::npos);
    // The two tests never started count as ignored.
    EXPECT_NE(run.out.find("\ntest result: FAILED. 1 passed; 1 failed; 2 ignored; 0 measured; 0 "
                           "filtered out; finished in "),
              std::string::npos)
        << run.out;
}

// Records the order of starts and finishes as the coordinator reports them.
class StartsAndFinishes final : public RunListener {
public:
    void test_started(const TestStart& start) override {
        events.push_back("start " + std::string(start.test->name));
        // Grows with starts alone, so lanes[0] belongs to the first start and not to the first
        // event.
        lanes.push_back(start.lane);
    }
    void test_finished(const FinishedTest& finished) override {
        const bool failed = finished.outcome.status == TestStatus::failed;
        // The event is recorded before the count is raised below. a_outlives_b waits for that
        // count, so its own finish is bound to come later in the list than b's failure.
        events.push_back("finish " + std::string(finished.test->name) + (failed ? " failed" : ""));
        if (failed) {
            unstable_shared.failures_known.raise();
        }
    }
    std::vector<std::string> events;
    std::vector<std::optional<std::size_t>> lanes;
};

// a is still running when b fails: it ends only once the coordinator has
// taken in b's failure, finishes and is reported, and no test starts once the
// failure is known.
const TestDesc kRunningWhenBFails[] = {{"a_outlives_b",
                                        [] {
                                            // A wait that ends without the count turns into a
                                            // failure with its own message, which points at the
                                            // missing report instead of at a later check.
                                            if (!unstable_shared.failures_known.wait_for_value(1)) {
                                                harness::fail("b's failure was not reported");
                                            }
                                        }},
                                       {"b_fail", counted_fail},
                                       {"c_pass", counted_pass},
                                       {"d_pass", counted_pass},
                                       {"e_pass", counted_pass}};

// Calls run_tests directly, not the command line, because it needs its own listener to see the
// order of events.
TEST_F(UnstableRun, FailFastLetsRunningTestsFinish) {
    std::stringbuf out;
    std::stringbuf err;
    ConsoleSink sink(out, err);
    const OutputRouting routing(sink);
    StartsAndFinishes events;
    std::vector<PlannedTest> plan;
    for (const TestDesc& test : kRunningWhenBFails) {
        plan.push_back({&test, false});
    }
    // Two lanes are needed: a holds one until b has failed, so with a single lane b could not
    // start and a would wait in vain.
    const auto finished =
        run_tests(plan, CoordinatorConfig{.concurrency = 2, .fail_fast = true}, sink, events);

    const auto failure =
        std::find(events.events.begin(), events.events.end(), "finish b_fail failed");
    // Without this the search below would run over an empty range and pass with nothing checked.
    ASSERT_NE(failure, events.events.end());
    // Looks from b's failure onwards; starts before that point are allowed.
    EXPECT_TRUE(std::none_of(failure, events.events.end(), [](const std::string& e) {
        return e.starts_with("start");
    })) << ::testing::PrintToString(events.events);
    // Every test that started finished, a among them.
    const auto starts = std::count_if(events.events.begin(), events.events.end(),
                                      [](const std::string& e) { return e.starts_with("start"); });
    // Each start must have its result, so fail-fast may not drop a test that was already running.
    EXPECT_EQ(static_cast<std::size_t>(starts), finished.size());
    EXPECT_NE(std::find(events.events.begin(), events.events.end(), "finish a_outlives_b"),
              events.events.end());
    // At least one of the five tests must have been held back; which ones did start is left open.
    EXPECT_LT(finished.size(), std::size(kRunningWhenBFails));
    // Two lanes, numbered from 0.
    EXPECT_EQ(events.lanes[0], std::optional<std::size_t>(0));
    EXPECT_EQ(events.lanes[1], std::optional<std::size_t>(1));
}

// The names in the order of their result lines ("test NAME ... ok").
std::vector<std::string> result_order(const std::string& out) {
    std::vector<std::string> order;
    for (const std::string& line : lines_of(out)) {
        // Lines of failed or ignored tests do not match, so the result lists passed tests only.
        if (line.starts_with("test ") && line.ends_with(" ... ok")) {
            // Cuts the 5 characters of "test " and the 7 of " ... ok": "test a_pass ... ok" has
            // 18, and 18 - 12 leaves the 6 of "a_pass".
            order.push_back(line.substr(5, line.size() - 12));
        }
    }
    return order;
}

TEST_F(UnstableRun, ShuffleSeedGivesItsOrderAndShowsTheSeed) {
    const TwentyTwoPassing registry;
    // One thread, so that the result lines come in the order of the starts.
    const HarnessRun run =
        run_unstable({"--shuffle-seed", "7", "--test-threads", "1"}, registry.tests);
    EXPECT_EQ(run.status, 0);
    // rfind with position 0 can match at the very start only, so this also shows that nothing is
    // printed before the header.
    EXPECT_EQ(run.out.rfind("\nrunning 22 tests (shuffle seed: 7)\n", 0), 0U) << run.out;
    // The order that seed 7 draws (shuffle_test.cpp holds its values).
    std::vector<std::string> expected;
    // The expected order comes from shuffled_order itself, so this test checks that the seed
    // reaches it and that its positions index the registry's names, not the drawing.
    for (const std::size_t position : shuffled_order(registry.names.size(), 7)) {
        expected.push_back(registry.names[position]);
    }
    EXPECT_EQ(result_order(run.out), expected);
}

TEST_F(UnstableRun, ShuffleWithoutASeedShowsTheSeedThatRepeatsItsOrder) {
    const TwentyTwoPassing registry;
    // The seed is not known beforehand; the test reads it from the header and replays it.
    const HarnessRun first = run_unstable({"--shuffle", "--test-threads=1"}, registry.tests);
    const std::string lead = "\nrunning 22 tests (shuffle seed: ";
    ASSERT_EQ(first.out.rfind(lead, 0), 0U) << first.out;
    // The lead is 33 characters long and holds no closing bracket, so the first one found ends the
    // seed. For a seed of 7 it stands at 34, and 34 - 33 gives a length of 1.
    const std::string seed = first.out.substr(lead.size(), first.out.find(')') - lead.size());
    ASSERT_FALSE(seed.empty());
    EXPECT_TRUE(std::all_of(seed.begin(), seed.end(), [](char c) { return c >= '0' && c <= '9'; }))
        << seed;
    const HarnessRun again =
        run_unstable({"--shuffle-seed", seed, "--test-threads=1"}, registry.tests);
    EXPECT_EQ(result_order(again.out), result_order(first.out));
    // Two empty lists would be equal too; the count shows that the comparison above covered all 22
    // tests.
    EXPECT_EQ(result_order(first.out).size(), 22U);
}

TEST_F(UnstableRun, MachineReadFormsKeepStandardOutputToTheDocument) {
    // One test prints on both streams and one fails, so the run has stray text to divert and a
    // failure to put into the document.
    const TestDesc registry[] = {{"a_prints",
                                  [] {
                                      std::cout << "to stdout\n";
                                      std::cerr << "to stderr\n";
                                  }},
                                 {"b_fail", counted_fail}};
    for (const std::string format : {"junit", "json"}) {
        SCOPED_TRACE(format);
        // Switching capture off is the hard case: the printed text is passed on during the run
        // instead of being held back.
        const HarnessRun run = run_unstable({"--format", format, "--no-capture"}, registry);
        EXPECT_EQ(run.status, 101);
        // Uncaptured output goes to standard error, the document alone to standard output.
        EXPECT_EQ(run.out.find("to stdout"), std::string::npos) << run.out;
        EXPECT_NE(run.err.find("to stdout\n"), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("to stderr\n"), std::string::npos) << run.err;
        if (format == "junit") {
            EXPECT_EQ(run.out.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites", 0),
                      0U);
            // With the start checked above, this shows that no text comes before or after the
            // document.
            EXPECT_TRUE(run.out.ends_with("</testsuites>\n")) << run.out;
        } else {
            // Each line must look like one object of the stream, so a stray line of output would
            // be noticed.
            for (const std::string& line : lines_of(run.out)) {
                EXPECT_TRUE(line.starts_with("{\"type\":") && line.ends_with("}")) << line;
            }
        }
    }
}

// Shard 2 of 2 of the four tests (slice: b_fail and d_pass), told by an
// engine's variables: every report form names the shard and holds its tests
// alone; the others count as filtered out.
TEST_F(UnstableRun, EveryReportFormNamesTheShard) {
    for (const std::string format : {"pretty", "junit", "json"}) {
        SCOPED_TRACE(format);
        FakeConsole console;
        // The index counts from 0 while the reports count from 1: index 1 of 2 is shown as shard 2
        // of 2. Of positions 0 to 3 it takes 1 and 3.
        console.variables = {{"GTEST_TOTAL_SHARDS", "2"}, {"GTEST_SHARD_INDEX", "1"}};
        const HarnessRun run =
            run_unstable({"--format", format, "--test-threads", "1"}, kFourTests, console);
        EXPECT_EQ(run.status, 101);
        // The shard is told by variables alone, and a valid pair of them must cause no warning.
        EXPECT_EQ(run.err, "");
        // The names may not appear anywhere, not even as skipped or ignored entries.
        EXPECT_EQ(run.out.find("a_pass"), std::string::npos) << run.out;
        EXPECT_EQ(run.out.find("c_pass"), std::string::npos) << run.out;
        if (format == "pretty") {
            EXPECT_EQ(run.out.rfind("\nrunning 2 tests (shard 2 of 2)\ntest b_fail ... FAILED\n"
                                    "test d_pass ... ok\n",
                                    0),
                      0U)
                << run.out;
            // The two tests of the other shard are in the filtered count, and the ignored count
            // stays 0.
            EXPECT_NE(run.out.find("1 passed; 1 failed; 0 ignored; 0 measured; 2 filtered out;"),
                      std::string::npos);
        } else if (format == "junit") {
            EXPECT_NE(run.out.find("<testsuite name=\"native_rook\" tests=\"2\" failures=\"1\""),
                      std::string::npos)
                << run.out;
            EXPECT_NE(run.out.find("    <properties>\n      <property name=\"shard\" "
                                   "value=\"2/2\"/>\n    </properties>\n"),
                      std::string::npos)
                << run.out;
        } else {
            EXPECT_EQ(run.out.rfind("{\"type\":\"suite\",\"event\":\"started\",\"format_version\""
                                    ":1,\"test_count\":2,\"filtered_out\":2,\"concurrency\":1,"
                                    "\"shard\":{\"index\":2,\"count\":2}}\n",
                                    0),
                      0U)
                << run.out;
        }
    }
}

// With --repeat a shard holds runs: the runs fail-fast kept from starting are
// its own runs only, in the JUnit document as in the summary.
TEST_F(UnstableRun, AShardOfRepeatedRunsAccountsForItsOwnRunsOnly) {
    // One thread again, so that b_fail's first repetition is sure to run before the shard's other
    // runs.
    const HarnessRun run = run_unstable({"--repeat", "3", "--partition", "slice:2/3", "--fail-fast",
                                         "--test-threads", "1", "--format", "junit"},
                                        kFourTests);
    EXPECT_EQ(run.status, 101);
    // 12 runs dealt out three ways: shard 2 has positions 1, 4, 7 and 10. The
    // first, b_fail's, fails, and fail-fast starts none of the other three.
    EXPECT_EQ(unstable_shared.bodies_run, 1);
    // The shard's 4 runs are 1 failed and 3 skipped; counting all 12 runs would give 11 skipped.
    EXPECT_NE(run.out.find("tests=\"4\" failures=\"1\" errors=\"0\" skipped=\"3\""),
              std::string::npos)
        << run.out;
    // Position p is test p % 4 in repetition p / 4 + 1: position 7 is 7 % 4 = 3, d_pass, in
    // repetition 7 / 4 + 1 = 2.
    for (const std::string name : {"b_fail (repetition 1)", "a_pass (repetition 2)",
                                   "d_pass (repetition 2)", "c_pass (repetition 3)"}) {
        EXPECT_NE(run.out.find("name=\"" + name + "\""), std::string::npos) << name;
    }
    // This run has position 0 and so belongs to shard 1; a_pass appears here in its second
    // repetition only.
    EXPECT_EQ(run.out.find("a_pass (repetition 1)"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("<property name=\"shard\" value=\"2/3\"/>"), std::string::npos);
}

TEST_F(UnstableRun, ExcludeShouldPanicLeavesOutTestsExpectedToFail) {
    // The last value of the second entry sets should_fail; the empty span, false and the empty
    // reason before it are there to reach that field.
    const TestDesc registry[] = {{"a_pass", counted_pass},
                                 {"b_expected_to_fail", counted_fail, {}, false, {}, true}};
    const HarnessRun run =
        run_unstable({"--exclude-should-panic", "--force-run-in-process"}, registry);
    EXPECT_EQ(run.status, 0);
    // Had b_expected_to_fail been run, its body would have raised this to 2, whatever its result
    // counted as.
    EXPECT_EQ(unstable_shared.bodies_run, 1);
    // A test left out by the option counts as filtered out, not as ignored.
    EXPECT_NE(run.out.find("1 passed; 0 failed; 0 ignored; 0 measured; 1 filtered out"),
              std::string::npos)
        << run.out;
}

TEST_F(UnstableRun, HelpListsTheExperimentalOptionsOnlyWhereTheyAreEnabled) {
    FakeConsole console;
    const HarnessRun enabled = run_unstable({"--help"}, kFourTests, console);
    EXPECT_EQ(enabled.status, 0);
    EXPECT_EQ(enabled.out, help_text("prog", true));
    // The comparison above uses help_text on both sides and would not notice an option missing
    // from it, so the options are also looked for by name.
    for (const std::string option :
         {"    -Z unstable-options", "--fail-fast", "--shuffle-seed SEED", "--report-time",
          "--exclude-should-panic", "--format json|junit", "--repeat N", "--retries N",
          "--flaky-result pass|fail"}) {
        EXPECT_NE(enabled.out.find(option), std::string::npos) << option;
    }
    // The variable alone changes nothing: the help of an ordinary run.
    FakeConsole plain;
    // Set here by hand, because run_unstable would add the switch as well.
    plain.variables["NATIVE_ROOK_UNSTABLE"] = "1";
    const HarnessRun without_switch = test_support::run_harness({"--help"}, kFourTests, plain);
    EXPECT_EQ(without_switch.out, help_text("prog", false));
}

}  // namespace
}  // namespace harness
