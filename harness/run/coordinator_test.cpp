#include "harness/run/coordinator.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "harness/console/capture.hpp"
#include "harness/core/failure.hpp"
#include "harness/core/test_context.hpp"
#include "harness/run/attempts.hpp"
#include "test_support/shared_count.hpp"

namespace harness {
namespace {

using namespace std::chrono_literals;
using test_support::SharedCount;

// Records the events, in order, as "start NAME", "finish NAME STATUS" and
// "long NAME SECONDS".
class EventLog final : public RunListener {
public:
    void test_started(const TestStart& start) override {
        lines.push_back("start " + std::string(start.test->name));
    }
    void test_finished(const FinishedTest& finished) override {
        static const char* const words[] = {"passed", "failed", "ignored"};
        lines.push_back("finish " + std::string(finished.test->name) + " " +
                        words[static_cast<int>(finished.outcome.status)]);
    }
    void test_running_long(const TestStart& test, std::chrono::seconds running_for) override {
        lines.push_back("long " + std::string(test.test->name) + " " +
                        std::to_string(running_for.count()));
        warnings.add(1);
    }

    std::vector<std::string> lines;
    SharedCount warnings;

    long count(const std::string& line) const {
        return std::count(lines.begin(), lines.end(), line);
    }
};

// State the test bodies share with the checks; entries are plain functions.
struct CoordinatorShared {
    SharedCount running;
    SharedCount arrivals;
    SharedCount b_finished;
    std::atomic<long> wanted_overlap{1};
    std::atomic<bool> ignored_body_ran{false};
    EventLog* events = nullptr;
};
CoordinatorShared coordinator_shared;

class CoordinatedRun : public ::testing::Test {
protected:
    CoordinatedRun() {
        coordinator_shared.running.reset();
        coordinator_shared.arrivals.reset();
        coordinator_shared.b_finished.reset();
        coordinator_shared.ignored_body_ran = false;
        coordinator_shared.events = &events;
    }
    ~CoordinatedRun() override { coordinator_shared.events = nullptr; }

    std::vector<FinishedTest> run(std::span<const TestDesc> registry, std::size_t concurrency,
                                  std::chrono::steady_clock::duration long_after = 60s,
                                  const std::vector<bool>& ignore = {}) {
        std::vector<PlannedTest> plan;
        for (std::size_t i = 0; i < registry.size(); ++i) {
            plan.push_back({&registry[i], i < ignore.size() && ignore[i]});
        }
        const OutputRouting routing(sink);
        return run_tests(
            plan, CoordinatorConfig{.concurrency = concurrency, .long_running_after = long_after},
            sink, events);
    }

    std::string captured_of(const std::vector<FinishedTest>& finished, std::string_view name) {
        for (const FinishedTest& f : finished) {
            if (f.test->name == name) {
                return f.outcome.captured;
            }
        }
        return "(not finished)";
    }

    std::stringbuf out;
    std::stringbuf err;
    ConsoleSink sink{out, err};
    EventLog events;
};

// Each body waits for one partner; a pair can only meet if both run at once.
void meet_partner() {
    const long arrival = coordinator_shared.arrivals.raise();
    const long pair_complete = (arrival + 1) / 2 * 2;
    if (!coordinator_shared.arrivals.wait_for_value(pair_complete)) {
        harness::fail("the partner test never ran alongside");
    }
}

const TestDesc kPairs[] = {{"pair_a", meet_partner},
                           {"pair_b", meet_partner},
                           {"pair_c", meet_partner},
                           {"pair_d", meet_partner}};

TEST_F(CoordinatedRun, TwoThreadsRunTwoTestsAtOnce) {
    const auto finished = run(kPairs, 2);
    ASSERT_EQ(finished.size(), 4u);
    for (const FinishedTest& f : finished) {
        EXPECT_EQ(f.outcome.status, TestStatus::passed) << f.test->name << f.outcome.captured;
    }
}

// Waits until the harness has had `wanted_overlap` tests running at once.
void occupy_a_slot() {
    coordinator_shared.running.add(1);
    const bool reached =
        coordinator_shared.running.wait_for_highest(coordinator_shared.wanted_overlap);
    coordinator_shared.running.add(-1);
    if (!reached) {
        harness::fail("fewer tests ran at once than allowed");
    }
}

const TestDesc kSlotTakers[] = {{"slot_1", occupy_a_slot}, {"slot_2", occupy_a_slot},
                                {"slot_3", occupy_a_slot}, {"slot_4", occupy_a_slot},
                                {"slot_5", occupy_a_slot}, {"slot_6", occupy_a_slot},
                                {"slot_7", occupy_a_slot}};

TEST_F(CoordinatedRun, RunsExactlyAsManyTestsAtOnceAsAllowed) {
    for (const std::size_t concurrency : {1u, 2u, 3u}) {
        SCOPED_TRACE(concurrency);
        coordinator_shared.running.reset();
        coordinator_shared.wanted_overlap = static_cast<long>(concurrency);
        const auto finished = run(kSlotTakers, concurrency);
        ASSERT_EQ(finished.size(), std::size(kSlotTakers));
        for (const FinishedTest& f : finished) {
            EXPECT_EQ(f.outcome.status, TestStatus::passed) << f.test->name << f.outcome.captured;
        }
        EXPECT_EQ(coordinator_shared.running.highest(), static_cast<long>(concurrency));
    }
}

// "a" can only end once "c" has started, and "c" can only start once a slot
// is free: so "b" must finish first, and "c" starts while "a" still runs.
const TestDesc kOrdered[] = {
    {"a_waits_for_c",
     [] {
         if (!coordinator_shared.b_finished.wait_for_value(1)) {
             harness::fail("c never started while a was running");
         }
     }},
    {"b_returns", [] {}},
    {"c_releases_a", [] { coordinator_shared.b_finished.add(1); }},
};

TEST_F(CoordinatedRun, StartsTheNextTestWhenOneFinishesAndReportsInFinishingOrder) {
    const auto finished = run(kOrdered, 2);
    ASSERT_EQ(finished.size(), 3u);
    EXPECT_EQ(finished[0].test->name, "b_returns");
    for (const FinishedTest& f : finished) {
        EXPECT_EQ(f.outcome.status, TestStatus::passed) << f.outcome.captured;
    }
    // Registry order of starting: a and b at once, then c.
    const std::vector<std::string> first_events(events.lines.begin(), events.lines.begin() + 4);
    EXPECT_EQ(first_events,
              (std::vector<std::string>{"start a_waits_for_c", "start b_returns",
                                        "finish b_returns passed", "start c_releases_a"}));
}

const TestDesc kSerial[] = {
    {"first", [] { std::cout << "one"; }},
    {"second_ignored", [] { coordinator_shared.ignored_body_ran = true; }, {}, true, "not today"},
    {"third", [] { harness::fail("third failed"); }},
};

TEST_F(CoordinatedRun, OneThreadRunsTestsOneAfterAnotherAndSkipsIgnoredOnes) {
    const auto finished = run(kSerial, 1, 60s, {false, true, false});
    EXPECT_EQ(events.lines,
              (std::vector<std::string>{"start first", "finish first passed",
                                        "start second_ignored", "finish second_ignored ignored",
                                        "start third", "finish third failed"}));
    EXPECT_FALSE(coordinator_shared.ignored_body_ran);
    ASSERT_EQ(finished.size(), 3u);
    EXPECT_EQ(finished[0].outcome.captured, "one");
    EXPECT_EQ(finished[1].outcome.ignore_reason, "not today");
    EXPECT_NE(finished[2].outcome.captured.find("\nthird failed\n"), std::string::npos);
    EXPECT_EQ(out.str(), "");
}

// Runs until the harness has warned about it, and then a while longer, so a
// second warning would have its chance. That while is ten times the 10 ms
// warning time below; a slower machine can only hide a second warning, never
// make one.
void outlast_the_warning() {
    if (!coordinator_shared.events->warnings.wait_for_value(1)) {
        harness::fail("no warning about a long-running test");
    }
    std::this_thread::sleep_for(100ms);
}

const TestDesc kLongRunning[] = {{"long_one", outlast_the_warning}, {"quick_one", [] {}}};

TEST_F(CoordinatedRun, WarnsOnceAboutALongRunningTest) {
    const auto finished = run(kLongRunning, 2, 10ms);
    for (const FinishedTest& f : finished) {
        EXPECT_EQ(f.outcome.status, TestStatus::passed) << f.outcome.captured;
    }
    EXPECT_EQ(events.count("long long_one 0"), 1);
    EXPECT_LE(events.count("long quick_one 0"), 1);
}

// Any thread count is cut to the runs that can be in flight: the largest
// one runs a single test in slot 0, and, being more than one, still warns.
TEST_F(CoordinatedRun, AHugeThreadCountUsesOneSlotPerRunAndStillWarns) {
    const TestDesc alone[] = {{"long_one", outlast_the_warning}};
    const auto finished = run(alone, std::numeric_limits<std::size_t>::max(), 10ms);
    ASSERT_EQ(finished.size(), 1u);
    EXPECT_EQ(finished[0].outcome.status, TestStatus::passed) << finished[0].outcome.captured;
    EXPECT_EQ(finished[0].lane, std::optional<std::size_t>(0));
    EXPECT_EQ(events.count("long long_one 0"), 1);
}

TEST(Lanes, AreTheThreadCountCutToTheTestsThatRun) {
    const TestDesc test{"t", [] {}};
    const std::vector<PlannedTest> three = {{&test, false}, {&test, true}, {&test, false}};
    const std::vector<PlannedTest> all_ignored = {{&test, true}};
    struct Case {
        std::size_t concurrency;
        std::span<const PlannedTest> plan;
        std::size_t lanes;
    };
    const Case cases[] = {
        {0, three, 1},
        {1, three, 1},
        {2, three, 2},
        {3, three, 2},  // the ignored test takes no slot
        {std::numeric_limits<std::size_t>::max(), three, 2},
        {8, all_ignored, 1},
        {8, {}, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(lanes_for(c.concurrency, c.plan), c.lanes)
            << c.concurrency << " threads, " << c.plan.size() << " planned";
    }
}

TEST_F(CoordinatedRun, NeverWarnsWhenRunningOneTestAtATime) {
    // The test outlasts its 1 ms warning time fifty times over; a slower
    // machine only makes it outlast it further.
    const TestDesc sleeper[] = {{"sleeper", [] { std::this_thread::sleep_for(50ms); }}};
    const auto finished = run(sleeper, 1, 1ms);
    ASSERT_EQ(finished.size(), 1u);
    EXPECT_EQ(events.warnings.value(), 0);
}

TEST_F(CoordinatedRun, AFailingTestDoesNotStopTheOthers) {
    const TestDesc registry[] = {
        {"fails_first", [] { throw std::logic_error("broken"); }},
        {"runs_after", [] { std::cout << "still here"; }},
        {"throws_int", [] { throw 3; }},
        {"runs_last", [] {}},
    };
    for (const std::size_t concurrency : {1u, 3u}) {
        const auto finished = run(registry, concurrency);
        ASSERT_EQ(finished.size(), 4u);
        EXPECT_EQ(captured_of(finished, "runs_after"), "still here");
        std::map<std::string_view, TestStatus> status;
        for (const FinishedTest& f : finished) {
            status[f.test->name] = f.outcome.status;
        }
        EXPECT_EQ(status["fails_first"], TestStatus::failed);
        EXPECT_EQ(status["runs_after"], TestStatus::passed);
        EXPECT_EQ(status["throws_int"], TestStatus::failed);
        EXPECT_EQ(status["runs_last"], TestStatus::passed);
    }
}

struct StopShared {
    SharedCount started;
    SharedCount release;
    std::atomic<int> later_ran{0};
};
// Never destroyed: the test that is left running may still be waking its
// waiters while the program exits.
StopShared& stop_shared = *new StopShared;

void blocks_until_released() {
    stop_shared.started.raise();
    (void)stop_shared.release.wait_for_value(1);
}

TEST_F(CoordinatedRun, AStopReturnsAtOnceLeavingRunningTestsAndStartingNoMore) {
    stop_shared.started.reset();
    stop_shared.release.reset();
    stop_shared.later_ran = 0;
    // Static: the test left running reads its descriptor after this returns.
    static const TestDesc registry[] = {
        {"blocks", blocks_until_released},
        {"later", [] { ++stop_shared.later_ran; }},
    };
    RunStop stop;
    std::thread requester([&] {
        ASSERT_TRUE(stop_shared.started.wait_for_value(1));
        stop.request({StopReason::Kind::interrupt, 2});
    });
    std::vector<PlannedTest> plan = {{&registry[0], false}, {&registry[1], false}};
    const CoordinatorConfig config{.concurrency = 1, .stop = &stop};
    std::vector<FinishedTest> finished;
    {
        const OutputRouting routing(sink);
        finished = run_tests(plan, config, sink, events);
    }
    requester.join();
    EXPECT_TRUE(finished.empty());
    EXPECT_EQ(events.lines, (std::vector<std::string>{"start blocks"}));
    EXPECT_EQ(stop_shared.later_ran, 0);
    const std::vector<TestStart> interrupted = stop.interrupted();
    ASSERT_EQ(interrupted.size(), 1u);
    EXPECT_EQ(interrupted[0].test, &registry[0]);
    // The test left running still ends by itself.
    stop_shared.release.raise();
}

}  // namespace
}  // namespace harness

namespace harness {
namespace {

// Calls of the retried bodies, each counted from the test's start.
std::atomic<int> flaky_calls{0};
std::atomic<int> broken_calls{0};

const TestDesc kRetried[] = {
    {"flaky_passes_third",
     [] {
         const int call = ++flaky_calls;
         if (call < 3) {
             harness::fail("flaky call " + std::to_string(call));
         }
     }},
    {"passes_at_once", [] {}},
    {"broken_every_time", [] { harness::fail("broken call " + std::to_string(++broken_calls)); }},
    {"after_the_failure", [] {}},
};

// A failed test runs again until an attempt passes or none is left; each
// attempt's outcome is its own; fail-fast waits for the last attempt.
TEST_F(CoordinatedRun, RetriesAFailedTestUntilAnAttemptPassesAndFailFastHearsOnlyTheLast) {
    flaky_calls = 0;
    broken_calls = 0;
    std::vector<PlannedTest> plan;
    for (const TestDesc& test : kRetried) {
        plan.push_back({&test});
    }
    const OutputRouting routing(sink);
    const auto finished = run_tests(
        plan, CoordinatorConfig{.concurrency = 1, .fail_fast = true, .retries = 2}, sink, events);

    // The listeners hear each test once, whatever its attempts.
    EXPECT_EQ(events.lines, (std::vector<std::string>{
                                "start flaky_passes_third", "finish flaky_passes_third passed",
                                "start passes_at_once", "finish passes_at_once passed",
                                "start broken_every_time", "finish broken_every_time failed"}));
    ASSERT_EQ(finished.size(), 3u);

    const FinishedTest& flaky = finished[0];
    EXPECT_TRUE(flaky.flaky());
    EXPECT_EQ(flaky.attempt(), 3u);
    EXPECT_EQ(flaky.attempt_limit, std::optional<std::size_t>(3));
    ASSERT_EQ(flaky.failed_attempts.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        const FailedAttempt& attempt = flaky.failed_attempts[i];
        EXPECT_EQ(attempt.number, i + 1);
        EXPECT_EQ(attempt.outcome.status, TestStatus::failed);
        ASSERT_TRUE(attempt.outcome.failure);
        EXPECT_EQ(attempt.outcome.failure->message, "flaky call " + std::to_string(i + 1));
        EXPECT_LE(attempt.started, attempt.ended);
    }
    EXPECT_EQ(flaky.failed_attempts[0].started, flaky.started);
    EXPECT_GE(*flaky.last_attempt_started, flaky.failed_attempts[1].ended);
    EXPECT_EQ(flaky.outcome.captured, "");  // the passing attempt's own output

    EXPECT_FALSE(finished[1].flaky());
    EXPECT_TRUE(finished[1].failed_attempts.empty());

    const FinishedTest& broken = finished[2];
    EXPECT_FALSE(broken.flaky());
    EXPECT_EQ(broken.failed_attempts.size(), 2u);
    ASSERT_TRUE(broken.outcome.failure);
    EXPECT_EQ(broken.outcome.failure->message, "broken call 3");
    EXPECT_EQ(broken_calls, 3);
}

// Hears the attempts' ends on their threads, but for those of tests that an
// earlier case left running. test_ended of "ended_before" waits, once heard,
// until released: its attempt has settled, and its result is not yet handed
// in.
class AttemptEnds final : public TestActivityObserver {
public:
    void test_began(const TestStart&) noexcept override {}
    void test_ended(const TestStart& start, TestOutcome&) noexcept override {
        if (start.test->name == "blocks") {
            return;
        }
        record("ended " + std::string(start.test->name));
        if (start.test->name == "ended_before") {
            ended_before_heard.raise();
            (void)release_ended_before.wait_for_value(1);
        }
        if (on_ended) {
            on_ended();
        }
    }
    void test_interrupted(const TestStart& start) noexcept override {
        if (start.test->name == "blocks") {
            return;
        }
        record("interrupted " + std::string(start.test->name));
        interrupted_heard.raise();
    }
    void home_made(const std::filesystem::path&) noexcept override {}
    void home_releasing(const std::filesystem::path&, bool) noexcept override {}
    void folder_made(const std::filesystem::path&) noexcept override {}
    void file_written(const std::filesystem::path&, std::string_view) noexcept override {}

    std::vector<std::string> heard() const {
        const std::lock_guard lock(mutex_);
        return heard_;
    }

    SharedCount ended_before_heard;
    SharedCount release_ended_before;
    SharedCount interrupted_heard;
    std::function<void()> on_ended;

private:
    void record(std::string line) {
        const std::lock_guard lock(mutex_);
        heard_.push_back(std::move(line));
    }
    mutable std::mutex mutex_;
    std::vector<std::string> heard_;
};

struct RaceShared {
    SharedCount fails_after_started;
    SharedCount release_fails_after;
    std::atomic<int> calls{0};
    // When set, the retried body requests this stop before it fails.
    std::atomic<RunStop*> stop_first{nullptr};
};
// Never destroyed: an interrupted test goes on after the run returns.
RaceShared& race = *new RaceShared;

// The stop request divides the tests that run. "ended_before" failed before
// it, but its result was not handed in yet: it is reported failed, as it
// was. "fails_after" fails after it, as a test whose tool the stop ended
// would: that failure is not reported, its observer hears it interrupted,
// and the stop names it among the interrupted.
TEST_F(CoordinatedRun, AStopRequestReportsTheTestsEndedBeforeItAndInterruptsTheRest) {
    static const TestDesc registry[] = {
        {"ended_before", [] { harness::fail("failed on its own"); }},
        {"fails_after",
         [] {
             race.fails_after_started.raise();
             (void)race.release_fails_after.wait_for_value(1);
             harness::fail("failed once the run was stopping");
         }},
    };
    race.fails_after_started.reset();
    race.release_fails_after.reset();
    // The interrupted test's thread is heard before the run returns.
    AttemptEnds ends;
    const TestActivityObservation observing = observe_test_activity(ends).value();
    RunStop stop;
    std::thread requester([&] {
        ASSERT_TRUE(ends.ended_before_heard.wait_for_value(1));
        ASSERT_TRUE(race.fails_after_started.wait_for_value(1));
        stop.request({StopReason::Kind::interrupt, 2});
        race.release_fails_after.raise();
        ASSERT_TRUE(ends.interrupted_heard.wait_for_value(1));
        ends.release_ended_before.raise();
    });
    const std::vector<PlannedTest> plan = {{&registry[0]}, {&registry[1]}};
    std::vector<FinishedTest> finished;
    {
        const OutputRouting routing(sink);
        finished =
            run_tests(plan, CoordinatorConfig{.concurrency = 2, .stop = &stop}, sink, events);
    }
    requester.join();

    ASSERT_EQ(finished.size(), 1u);
    EXPECT_EQ(finished[0].test, &registry[0]);
    EXPECT_EQ(finished[0].outcome.status, TestStatus::failed);
    EXPECT_EQ(events.count("finish fails_after failed"), 0);
    EXPECT_EQ(ends.heard(),
              (std::vector<std::string>{"ended ended_before", "interrupted fails_after"}));
    const std::vector<TestStart> interrupted = stop.interrupted();
    ASSERT_EQ(interrupted.size(), 1u);
    EXPECT_EQ(interrupted[0].test, &registry[1]);
}

// With retries, the stop decides between the attempts too. A failure that
// ends after the request is not retried and yields no result; a failure that
// settled before it is the last attempt: the next one does not begin.
TEST_F(CoordinatedRun, AStopRequestEndsTheAttemptsOfARetriedTest) {
    const TestDesc stops_then_fails{"stops_then_fails", [] {
                                        ++race.calls;
                                        if (RunStop* stop = race.stop_first.exchange(nullptr)) {
                                            stop->request({StopReason::Kind::interrupt, 2});
                                        }
                                        harness::fail("failed as the run stopped");
                                    }};
    const OutputRouting routing(sink);
    {
        race.calls = 0;
        RunStop stop;
        const TestStart start{&stops_then_fails, 0, RunClock::now()};
        const std::shared_ptr<TestGate> gate = stop.open(first_attempt(start, 5));
        ASSERT_TRUE(gate);
        // The body's failure comes after the request.
        race.stop_first = &stop;
        const auto attempts = run_attempts(start, {5, true, false}, sink, gate.get());
        EXPECT_FALSE(attempts);
        EXPECT_EQ(race.calls, 1);
        ASSERT_EQ(stop.interrupted().size(), 1u);
        EXPECT_EQ(stop.interrupted()[0].attempt, std::optional<std::size_t>(1));
        EXPECT_FALSE(stop.open(start));  // nothing starts after a stop
    }
    {
        race.calls = 0;
        RunStop stop;
        AttemptEnds ends;
        // Heard once the first attempt has settled, before a retry.
        ends.on_ended = [&stop] { stop.request({StopReason::Kind::interrupt, 2}); };
        const TestActivityObservation observing = observe_test_activity(ends).value();
        const TestStart start{&stops_then_fails, 0, RunClock::now()};
        const std::shared_ptr<TestGate> gate = stop.open(first_attempt(start, 5));
        const auto attempts = run_attempts(start, {5, true, false}, sink, gate.get());
        ASSERT_TRUE(attempts);
        EXPECT_EQ(race.calls, 1);
        EXPECT_EQ(attempts->last.status, TestStatus::failed);
        EXPECT_TRUE(attempts->failed.empty());
        EXPECT_TRUE(stop.interrupted().empty());
    }
}

TEST_F(CoordinatedRun, WithoutRetriesAFailedTestRunsOnceAndNamesNoAttempts) {
    broken_calls = 0;
    const std::vector<PlannedTest> plan{{&kRetried[2]}};
    const OutputRouting routing(sink);
    const auto finished = run_tests(plan, CoordinatorConfig{.concurrency = 1}, sink, events);
    ASSERT_EQ(finished.size(), 1u);
    EXPECT_EQ(broken_calls, 1);
    EXPECT_TRUE(finished[0].failed_attempts.empty());
    EXPECT_FALSE(finished[0].attempt_limit);
}

}  // namespace
}  // namespace harness
