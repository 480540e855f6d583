#include "harness/run/coordinator.hpp"

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>

#include "harness/core/test_context.hpp"
#include "harness/run/attempts.hpp"
#include "harness/run/outcome_channel.hpp"
#include "harness/run/test_execution.hpp"

namespace harness {
namespace {

// What reaches the coordinator over its channel: a test's result from the
// test's thread, or a wake-up when a stop is requested.
struct ThreadReport {
    std::size_t position = 0;  // in the plan
    Attempts attempts;
    RunClock::time_point ended;
    bool wake = false;  // no result: a stop was requested
};

struct RunningTest {
    // The test's side of a stop request; null in a run without one.
    std::shared_ptr<TestGate> gate;
    std::jthread thread;
    std::size_t lane = 0;
    RunClock::time_point started;
    RunClock::time_point deadline;
    bool warned = false;
};

class Coordinator {
public:
    Coordinator(std::span<const PlannedTest> plan, const CoordinatorConfig& config,
                ConsoleSink& console, RunListener& events)
        : plan_(plan),
          config_(config),
          concurrency_(lanes_for(config.concurrency, plan)),
          console_(console),
          events_(events),
          lane_free_(concurrency_, true) {}

    std::vector<FinishedTest> run() {
        if (config_.stop != nullptr) {
            config_.stop->set_waker([channel = channel_] {
                ThreadReport wake;
                wake.wake = true;
                channel->send(std::move(wake));
            });
        }
        while (may_start_more() || !running_.empty()) {
            if (stop_requested()) {
                finish_settled_and_abandon_the_rest();
                break;
            }
            start_while_slots_free();
            if (running_.empty()) {
                continue;
            }
            std::optional<ThreadReport> result = wait_for_result();
            if (!result) {
                warn_about_long_running();
                continue;
            }
            take_result(*result);
        }
        if (config_.stop != nullptr) {
            config_.stop->clear_waker();
        }
        return std::move(finished_);
    }

private:
    bool may_start_more() const {
        return next_ < plan_.size() && !stop_starting_ && !stop_requested();
    }

    bool stop_requested() const { return config_.stop != nullptr && config_.stop->reason(); }

    // After a stop request. A test whose attempt ended before the request
    // hands in its result, which counts, and is reported as any other; the
    // others were interrupted (their gates say so, and from now on for good)
    // and are left to end by themselves, sending nothing.
    void finish_settled_and_abandon_the_rest() {
        for (auto it = running_.begin(); it != running_.end();) {
            if (it->second.gate && it->second.gate->settled()) {
                ++it;
                continue;
            }
            it->second.thread.detach();
            it = running_.erase(it);
        }
        while (!running_.empty()) {
            ThreadReport result = channel_->receive();
            take_result(result);
        }
    }

    // A test's result: its thread is joined, its lane freed and the result
    // reported. A wake-up carries none.
    void take_result(ThreadReport& result) {
        if (result.wake) {
            return;
        }
        const auto found = running_.find(result.position);
        if (found == running_.end()) {
            return;
        }
        const std::size_t lane = found->second.lane;
        const RunClock::time_point started = found->second.started;
        running_.erase(found);  // joins the thread, which has sent its last word
        lane_free_[lane] = true;
        finish(result.position, std::move(result.attempts), lane, started, result.ended);
    }

    void start_while_slots_free() {
        while (may_start_more() && running_.size() < concurrency_) {
            const std::size_t position = next_++;
            const PlannedTest& planned = plan_[position];
            if (planned.ignore) {
                const RunClock::time_point now = RunClock::now();
                events_.test_started(
                    TestStart{planned.test, std::nullopt, now, planned.repetition});
                finish(
                    position,
                    Attempts{
                        TestOutcome{TestStatus::ignored, {}, planned.test->ignore_reason}, {}, now},
                    std::nullopt, now, now);
                continue;
            }
            if (!start(position, take_lane())) {
                return;
            }
        }
    }

    // The lowest free worker slot; there is one whenever a test may start.
    std::size_t take_lane() {
        const auto free = std::find(lane_free_.begin(), lane_free_.end(), true);
        *free = false;
        return static_cast<std::size_t>(free - lane_free_.begin());
    }

    // False when a stop request came first: then the test does not start.
    bool start(std::size_t position, std::size_t lane) {
        const TestDesc& test = *plan_[position].test;
        const bool capture = config_.capture;
        const std::size_t retries = config_.retries;
        const RunClock::time_point started = RunClock::now();
        const TestStart start_event{&test, lane, started, plan_[position].repetition};
        std::shared_ptr<TestGate> gate;
        if (config_.stop != nullptr) {
            // Opened before the test is told started: a stop then either
            // finds it open, and counts it interrupted, or keeps it from
            // starting.
            gate = config_.stop->open(first_attempt(start_event, retries));
            if (!gate) {
                lane_free_[lane] = true;
                return false;
            }
        }
        events_.test_started(start_event);
        try {
            RunningTest running;
            running.gate = gate;
            running.lane = lane;
            running.started = started;
            running.deadline = started + config_.long_running_after;
            running.thread =
                std::jthread([channel = channel_, gate, &console = console_, position, capture,
                              retries, leaks_fail = config_.leaks_fail, start_event] {
                    name_current_thread(start_event.test->name);
                    const LaneOfThread on_lane(*start_event.lane);
                    std::optional<Attempts> attempts = run_attempts(
                        start_event, {retries, capture, leaks_fail}, console, gate.get());
                    if (attempts) {
                        channel->send(
                            ThreadReport{position, std::move(*attempts), RunClock::now(), false});
                    }
                });
            running_.emplace(position, std::move(running));
        } catch (const std::system_error& error) {
            lane_free_[lane] = true;
            if (gate && !gate->settle()) {
                // A stop came first and counts the test interrupted.
                return true;
            }
            TestOutcome outcome{TestStatus::failed, {}, {}};
            const std::string message =
                "the harness could not start a thread for this test: " + std::string(error.what());
            outcome.captured = "\n" + message + "\n";
            outcome.failure = FailureReport{"", message};
            finish(position, Attempts{std::move(outcome), {}, started}, lane, started,
                   RunClock::now());
        }
        return true;
    }

    // By the thread count asked for, not the slots used: one test run with
    // eight threads is still a parallel run.
    bool warnings_on() const { return config_.concurrency > 1; }

    std::optional<RunClock::time_point> nearest_deadline() const {
        std::optional<RunClock::time_point> nearest;
        for (const auto& [position, running] : running_) {
            if (!running.warned && (!nearest || running.deadline < *nearest)) {
                nearest = running.deadline;
            }
        }
        return nearest;
    }

    std::optional<ThreadReport> wait_for_result() {
        const std::optional<RunClock::time_point> deadline =
            warnings_on() ? nearest_deadline() : std::nullopt;
        if (!deadline) {
            return channel_->receive();
        }
        return channel_->receive_until(*deadline);
    }

    void warn_about_long_running() {
        const auto now = RunClock::now();
        const auto seconds =
            std::chrono::duration_cast<std::chrono::seconds>(config_.long_running_after);
        for (auto& [position, running] : running_) {
            if (running.warned || running.deadline > now) {
                continue;
            }
            running.warned = true;
            const PlannedTest& planned = plan_[position];
            events_.test_running_long(
                TestStart{planned.test, running.lane, running.started, planned.repetition},
                seconds);
        }
    }

    // Fail-fast hears only a test's last attempt: one that is retried has
    // not failed yet.
    void finish(std::size_t position, Attempts attempts, std::optional<std::size_t> lane,
                RunClock::time_point started, RunClock::time_point ended) {
        if (config_.fail_fast && attempts.last.status == TestStatus::failed) {
            stop_starting_ = true;
        }
        const PlannedTest& planned = plan_[position];
        FinishedTest finished{planned.test, std::move(attempts.last), lane, started,
                              ended,        planned.repetition};
        if (config_.retries > 0) {
            finished.failed_attempts = std::move(attempts.failed);
            finished.attempt_limit = config_.retries + 1;
            finished.last_attempt_started = attempts.last_started;
        }
        finished_.push_back(std::move(finished));
        events_.test_finished(finished_.back());
    }

    std::span<const PlannedTest> plan_;
    const CoordinatorConfig& config_;
    const std::size_t concurrency_;
    ConsoleSink& console_;
    RunListener& events_;
    std::vector<bool> lane_free_;  // by lane
    // Shared with the test threads, which may outlive this coordinator once
    // a stop has left them to themselves.
    std::shared_ptr<OutcomeChannel<ThreadReport>> channel_ =
        std::make_shared<OutcomeChannel<ThreadReport>>();
    // Declared after the channel: on the way out, the threads are joined
    // before the channel they send to goes away.
    std::map<std::size_t, RunningTest> running_;
    std::size_t next_ = 0;
    bool stop_starting_ = false;
    std::vector<FinishedTest> finished_;
};

}  // namespace

std::size_t lanes_for(std::size_t concurrency, std::span<const PlannedTest> plan) {
    const auto runs = static_cast<std::size_t>(std::count_if(
        plan.begin(), plan.end(), [](const PlannedTest& planned) { return !planned.ignore; }));
    return std::clamp<std::size_t>(concurrency, 1, std::max<std::size_t>(runs, 1));
}

std::vector<FinishedTest> run_tests(std::span<const PlannedTest> plan,
                                    const CoordinatorConfig& config, ConsoleSink& console,
                                    RunListener& events) {
    return Coordinator(plan, config, console, events).run();
}

}  // namespace harness
