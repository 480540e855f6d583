/*
 * Decides, under the one mutex in the shared Cut, whether an attempt ended before or after the
 * first stop request. RunStop opens a gate per test; the test's thread then passes each attempt
 * through begin and settle, which both answer false once a reason is set. The waker and the
 * reported flag have a separate mutex, and the two are not held together.
 */
#include "harness/run/run_stop.hpp"

#include <algorithm>

namespace harness {

struct RunStop::Cut {
    std::mutex mutex;
    std::optional<StopReason> reason;
    // The gates alive, in the order they were opened; each leaves as it goes.
    std::vector<const TestGate*> open;
    // Taken at the first request: the attempts it interrupted.
    std::vector<TestStart> interrupted;
};

RunStop::RunStop() : cut_(std::make_shared<Cut>()) {}

RunStop::~RunStop() = default;

void RunStop::request(StopReason reason) {
    {
        const std::lock_guard lock(cut_->mutex);
        // Later requests change neither the reason nor the interrupted list, but still call the
        // waker.
        if (!cut_->reason) {
            cut_->reason = reason;
            for (const TestGate* gate : cut_->open) {
                if (!gate->settled_) {
                    cut_->interrupted.push_back(gate->attempt_);
                }
            }
        }
    }
    std::function<void()> wake;
    {
        const std::lock_guard lock(mutex_);
        // Copied here and called unlocked, so the waker may itself use this object, clear_waker
        // included, without deadlock.
        wake = wake_;
    }
    if (wake) {
        wake();
    }
}

std::optional<StopReason> RunStop::reason() const {
    const std::lock_guard lock(cut_->mutex);
    return cut_->reason;
}

std::shared_ptr<TestGate> RunStop::open(const TestStart& first_attempt) {
    // Declared before the lock, so that on refusal the lock is released first: the gate's
    // destructor takes the same mutex and would otherwise deadlock.
    std::shared_ptr<TestGate> gate(new TestGate(cut_, first_attempt));
    const std::lock_guard lock(cut_->mutex);
    if (cut_->reason) {
        return nullptr;
    }
    cut_->open.push_back(gate.get());
    return gate;
}

std::vector<TestStart> RunStop::interrupted() const {
    const std::lock_guard lock(cut_->mutex);
    return cut_->interrupted;
}

void RunStop::set_waker(const std::function<void()>& wake) {
    {
        const std::lock_guard lock(mutex_);
        wake_ = wake;
    }
    // A request that came before the waker was set must not go unheard.
    if (wake && reason()) {
        // A request that arrives just after the waker is stored calls it too, so the waker may run
        // twice for one request.
        wake();
    }
}

void RunStop::clear_waker() {
    const std::lock_guard lock(mutex_);
    wake_ = nullptr;
}

void RunStop::mark_reported() {
    {
        const std::lock_guard lock(mutex_);
        reported_ = true;
    }
    reported_changed_.notify_all();
}

bool RunStop::wait_reported(base::RunClock::time_point deadline) {
    std::unique_lock lock(mutex_);
    // The flag is checked before sleeping, so a report marked earlier ends the wait at once.
    return reported_changed_.wait_until(lock, deadline, [&] { return reported_; });
}

TestGate::TestGate(std::shared_ptr<RunStop::Cut> cut, const TestStart& first_attempt)
    : cut_(std::move(cut)), attempt_(first_attempt) {}

TestGate::~TestGate() {
    const std::lock_guard lock(cut_->mutex);
    // The open list holds raw pointers, so a gate must leave it before it dies; one that was
    // refused by open is not found here.
    const auto found = std::find(cut_->open.begin(), cut_->open.end(), this);
    if (found != cut_->open.end()) {
        cut_->open.erase(found);
    }
}

bool TestGate::begin(const TestStart& attempt) {
    const std::lock_guard lock(cut_->mutex);
    if (cut_->reason) {
        return false;
    }
    attempt_ = attempt;
    // Until this point a retried test still counts as settled: a request between attempts leaves
    // it out of the interrupted list, and begin refuses the next attempt.
    settled_ = false;
    return true;
}

bool TestGate::settle() {
    const std::lock_guard lock(cut_->mutex);
    if (cut_->reason) {
        return false;
    }
    settled_ = true;
    return true;
}

bool TestGate::settled() const {
    const std::lock_guard lock(cut_->mutex);
    return settled_;
}

}  // namespace harness
