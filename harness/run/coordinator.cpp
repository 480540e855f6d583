#include "harness/run/coordinator.hpp"

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>

#include "harness/run/attempts.hpp"
#include "harness/run/outcome_channel.hpp"
#include "harness/run/test_context.hpp"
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
            config_.stop->set_waker([channel = channel_, stopped = stopped_] {
                // Set at once, so that no test retries an attempt that the
                // stop itself may have failed.
                stopped->store(true, std::memory_order_release);
                ThreadReport wake;
                wake.wake = true;
                channel->send(std::move(wake));
            });
        }
        while (may_start_more() || !running_.empty()) {
            if (stop_requested()) {
                abandon_running();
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
            if (result->wake) {
                continue;
            }
            const auto found = running_.find(result->position);
            const std::size_t lane = found->second.lane;
            const RunClock::time_point started = found->second.started;
            running_.erase(found);  // joins the thread, which has sent its last word
            lane_free_[lane] = true;
            finish(result->position, std::move(result->attempts), lane, started, result->ended);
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

    // The tests still running are left to end by themselves; whatever they
    // send goes to a channel that nobody reads any more.
    void abandon_running() {
        stopped_->store(true, std::memory_order_release);
        for (auto& [position, running] : running_) {
            running.thread.detach();
        }
        running_.clear();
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
            start(position, take_lane());
        }
    }

    // The lowest free worker slot; there is one whenever a test may start.
    std::size_t take_lane() {
        const auto free = std::find(lane_free_.begin(), lane_free_.end(), true);
        *free = false;
        return static_cast<std::size_t>(free - lane_free_.begin());
    }

    void start(std::size_t position, std::size_t lane) {
        const TestDesc& test = *plan_[position].test;
        const bool capture = config_.capture;
        const std::size_t retries = config_.retries;
        const RunClock::time_point started = RunClock::now();
        const TestStart start_event{&test, lane, started, plan_[position].repetition};
        events_.test_started(start_event);
        try {
            RunningTest running;
            running.lane = lane;
            running.started = started;
            running.deadline = started + config_.long_running_after;
            running.thread = std::jthread([channel = channel_, stopped = stopped_,
                                           &console = console_, position, capture, retries,
                                           leaks_fail = config_.leaks_fail, start_event] {
                name_current_thread(start_event.test->name);
                const LaneOfThread on_lane(*start_event.lane);
                Attempts attempts =
                    run_attempts(start_event, {retries, capture, leaks_fail}, console, *stopped);
                channel->send(ThreadReport{position, std::move(attempts), RunClock::now(), false});
            });
            running_.emplace(position, std::move(running));
        } catch (const std::system_error& error) {
            TestOutcome outcome{TestStatus::failed, {}, {}};
            const std::string message =
                "the harness could not start a thread for this test: " + std::string(error.what());
            outcome.captured = "\n" + message + "\n";
            outcome.failure = FailureReport{"", message};
            lane_free_[lane] = true;
            finish(position, Attempts{std::move(outcome), {}, started}, lane, started,
                   RunClock::now());
        }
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
    // Set once a stop is requested; the test threads read it before a retry.
    std::shared_ptr<std::atomic<bool>> stopped_ = std::make_shared<std::atomic<bool>>(false);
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
