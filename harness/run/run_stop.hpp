// A request to end a run before its tests have: an interrupt, or a report
// that can no longer be written. Any thread may make it; the first request
// counts. The coordinator, woken by it, starts no further test and stops
// waiting for those that run.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>

#include "base/clock.hpp"

namespace harness {

struct StopReason {
    enum class Kind { interrupt, broken_output };
    Kind kind = Kind::interrupt;
    int code = 0;  // the signal number, or the errno of the failed write
};

class RunStop {
public:
    // Records the first request and wakes whoever set a waker.
    void request(StopReason reason);
    std::optional<StopReason> reason() const;

    // Called on every request (by the requesting thread), until cleared.
    void set_waker(const std::function<void()>& wake);
    void clear_waker();

    // The report of the cut-short run has been written, as far as it could be.
    void mark_reported();
    // Waits until mark_reported or `deadline`; whether it was reported.
    bool wait_reported(base::RunClock::time_point deadline);

private:
    mutable std::mutex mutex_;
    std::condition_variable reported_changed_;
    std::optional<StopReason> reason_;
    std::function<void()> wake_;
    bool reported_ = false;
};

}  // namespace harness
