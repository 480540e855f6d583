/*
 * Runs a plan of tests, each started test on a thread of its own, with a limit on how many run at
 * once. The thread that calls run_tests coordinates: it fills free slots in plan order, waits for
 * a result or for the next long-running deadline, then joins the thread that sent the result and
 * reports the test. Workers hand over their outcomes through the channel, while the bookkeeping
 * and the events stay on the coordinating thread and need no lock. The finished tests come back in
 * the order they ended, not in plan order.
 */
#include "harness/runner.hpp"

#include <algorithm>
#include <map>
#include <optional>
#include <system_error>
#include <thread>

#include "harness/result_channel.hpp"
#include "harness/test_execution.hpp"

namespace harness {
namespace {

using Clock = std::chrono::steady_clock;

struct Result {
    std::size_t position = 0;  // in the plan
    TestOutcome outcome;
};

struct RunningTest {
    std::jthread thread;
    Clock::time_point deadline;
    bool warned = false;
};

class Coordinator {
public:
    // A concurrency of 0 becomes 1: without a slot, run() would loop forever and start nothing.
    Coordinator(std::span<const PlannedTest> plan, const RunnerConfig& config, ConsoleSink& console,
                RunEvents& events)
        : plan_(plan),
          config_(config),
          concurrency_(std::max<std::size_t>(config.concurrency, 1)),
          console_(console),
          events_(events) {}

    std::vector<FinishedTest> run() {
        while (next_ < plan_.size() || !running_.empty()) {
            start_while_slots_free();
            // The tests just taken may all have been ignored or failed to start. No thread would
            // then send a result, and waiting would never end.
            if (running_.empty()) continue;
            std::optional<Result> result = wait_for_result();
            if (!result) {
                warn_about_long_running();
                continue;
            }
            running_.erase(result->position);  // joins the thread, which has sent its last word
            finish(result->position, std::move(result->outcome));
        }
        return std::move(finished_);
    }

private:
    void start_while_slots_free() {
        while (next_ < plan_.size() && running_.size() < concurrency_) {
            const std::size_t position = next_++;
            const PlannedTest& planned = plan_[position];
            events_.test_started(*planned.test);
            // An ignored test takes no slot. With two slots and a plan of one ignored test and two
            // others, a single call finishes the first and starts both others.
            if (planned.ignore) {
                finish(position, TestOutcome{TestStatus::ignored, {}, planned.test->ignore_reason});
                continue;
            }
            start(position);
        }
    }

    void start(std::size_t position) {
        const TestDesc& test = *plan_[position].test;
        const bool capture = config_.capture;
        try {
            RunningTest running;
            running.deadline = Clock::now() + config_.long_running_after;
            running.thread = std::jthread([this, position, &test, capture] {
                name_current_thread(test.name);
                channel_.send(Result{position, execute_test(test, capture, console_)});
            });
            // The worker may send its result before this line, but results are received on this
            // same thread later, so run() finds the entry to erase.
            running_.emplace(position, std::move(running));
        } catch (const std::system_error& error) {
            TestOutcome outcome{TestStatus::failed, {}, {}};
            outcome.captured = "\nthe harness could not start a thread for this test: " +
                               std::string(error.what()) + "\n";
            // No thread will send a result for this test, so it is finished here and the run goes
            // on.
            finish(position, std::move(outcome));
        }
    }

    bool warnings_on() const { return concurrency_ > 1; }

    std::optional<Clock::time_point> nearest_deadline() const {
        std::optional<Clock::time_point> nearest;
        for (const auto& [position, running] : running_) {
            // A test already warned about is skipped: its deadline has passed, so waiting for it
            // would return at once, over and over.
            if (!running.warned && (!nearest || running.deadline < *nearest))
                nearest = running.deadline;
        }
        return nearest;
    }

    std::optional<Result> wait_for_result() {
        const std::optional<Clock::time_point> deadline =
            warnings_on() ? nearest_deadline() : std::nullopt;
        // With one slot, or once every running test has been warned about, only a result can end
        // the wait.
        if (!deadline) return channel_.receive();
        return channel_.receive_until(*deadline);
    }

    void warn_about_long_running() {
        const auto now = Clock::now();
        // Whole seconds, rounded down: 1500 ms is reported as 1.
        const auto seconds =
            std::chrono::duration_cast<std::chrono::seconds>(config_.long_running_after);
        for (auto& [position, running] : running_) {
            if (running.warned || running.deadline > now) continue;
            running.warned = true;
            events_.test_running_long(*plan_[position].test, seconds);
        }
    }

    void finish(std::size_t position, TestOutcome outcome) {
        finished_.push_back(FinishedTest{plan_[position].test, std::move(outcome)});
        // The reference holds for the call only, since a later push_back may move the element.
        events_.test_finished(finished_.back());
    }

    std::span<const PlannedTest> plan_;
    const RunnerConfig& config_;
    const std::size_t concurrency_;
    ConsoleSink& console_;
    RunEvents& events_;
    ResultChannel<Result> channel_;
    // Declared after the channel: on the way out, the threads are joined
    // before the channel they send to goes away.
    std::map<std::size_t, RunningTest> running_;
    std::size_t next_ = 0;
    std::vector<FinishedTest> finished_;
};

}  // namespace

std::vector<FinishedTest> run_tests(std::span<const PlannedTest> plan, const RunnerConfig& config,
                                    ConsoleSink& console, RunEvents& events) {
    return Coordinator(plan, config, console, events).run();
}

}  // namespace harness
