#include "harness/run/run_stop.hpp"

namespace harness {

void RunStop::request(StopReason reason) {
    std::function<void()> wake;
    {
        const std::lock_guard lock(mutex_);
        if (!reason_) {
            reason_ = reason;
        }
        wake = wake_;
    }
    if (wake) {
        wake();
    }
}

std::optional<StopReason> RunStop::reason() const {
    const std::lock_guard lock(mutex_);
    return reason_;
}

void RunStop::set_waker(const std::function<void()>& wake) {
    bool requested = false;
    {
        const std::lock_guard lock(mutex_);
        wake_ = wake;
        requested = reason_.has_value();
    }
    // A request that came before the waker was set must not go unheard.
    if (requested && wake) {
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
    return reported_changed_.wait_until(lock, deadline, [&] { return reported_; });
}

}  // namespace harness
