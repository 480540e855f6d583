// A request to end a run before its tests have: an interrupt, or a report
// that can no longer be written. Any thread may make it; the first request
// counts. The coordinator, woken by it, starts no further test and stops
// waiting for those that run.
//
// The first request is also the moment that tells the running tests apart.
// Each started test has a gate (TestGate) through which every attempt's end
// passes: an attempt whose body ended before the request keeps its outcome;
// one that ends after it is interrupted, however its body ended, since the
// stop itself ends the tools it runs and refuses new ones. The request and
// the gates share one lock, so the coordinator (which reports the tests),
// the keeper of --keep-failed (which keeps the interrupted ones) and the
// tests' own threads all see the same answer for every test.
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "base/clock.hpp"
#include "harness/core/run_listener.hpp"

namespace harness {

struct StopReason {
    enum class Kind { interrupt, broken_output };
    Kind kind = Kind::interrupt;
    int code = 0;  // the signal number, or the errno of the failed write
};

class TestGate;

class RunStop {
public:
    RunStop();
    ~RunStop();
    RunStop(const RunStop&) = delete;
    RunStop& operator=(const RunStop&) = delete;

    // Records the first request, and with it the tests it interrupts; wakes
    // whoever set a waker.
    void request(StopReason reason);
    std::optional<StopReason> reason() const;

    // On the coordinating thread, as a test is about to start: its gate, or
    // null when a stop has been requested (the test must not start then).
    // `first_attempt` is the test's start as its first attempt is told.
    std::shared_ptr<TestGate> open(const TestStart& first_attempt);
    // The attempts that the first request interrupted: those of the tests
    // then open whose attempt had not settled, in the order the tests were
    // opened. Empty before a request.
    std::vector<TestStart> interrupted() const;

    // Called on every request (by the requesting thread), until cleared.
    void set_waker(const std::function<void()>& wake);
    void clear_waker();

    // The report of the cut-short run has been written, as far as it could be.
    void mark_reported();
    // Waits until mark_reported or `deadline`; whether it was reported.
    bool wait_reported(base::RunClock::time_point deadline);

private:
    friend class TestGate;
    // Shared with the gates, whose threads may outlive this object once a
    // stop has left them to themselves.
    struct Cut;
    const std::shared_ptr<Cut> cut_;

    mutable std::mutex mutex_;
    std::condition_variable reported_changed_;
    std::function<void()> wake_;
    bool reported_ = false;
};

// One started test's side of a stop request (see RunStop). Its thread passes
// each attempt through it; after a request its answers no longer change.
class TestGate {
public:
    ~TestGate();
    TestGate(const TestGate&) = delete;
    TestGate& operator=(const TestGate&) = delete;

    // On the test's thread, before an attempt's body runs: false once a stop
    // has been requested, when the attempt must not begin. A later attempt
    // begins unsettled again.
    bool begin(const TestStart& attempt);
    // On the test's thread, once the attempt's body has ended: true when no
    // stop was requested before, so that its outcome counts; false when the
    // test is interrupted.
    bool settle();
    // Whether the current attempt has settled.
    bool settled() const;

private:
    friend class RunStop;
    TestGate(std::shared_ptr<RunStop::Cut> cut, const TestStart& first_attempt);

    const std::shared_ptr<RunStop::Cut> cut_;
    // Under the cut's lock.
    TestStart attempt_;
    bool settled_ = false;
};

}  // namespace harness
