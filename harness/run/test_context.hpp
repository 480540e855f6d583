// What a test's own thread tells a picture of the run: the worker slot
// ("lane") the test runs in, and the fixed pauses its body makes. Both cost
// next to nothing while no timeline is recorded.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>

#include "base/result.hpp"

namespace harness {

// Marks the calling thread as running a test in `lane` while it lives.
class LaneOfThread {
public:
    explicit LaneOfThread(std::size_t lane) noexcept;
    ~LaneOfThread();
    LaneOfThread(const LaneOfThread&) = delete;
    LaneOfThread& operator=(const LaneOfThread&) = delete;

private:
    std::optional<std::size_t> previous_;
};

// The lane of the test running on the calling thread; empty on any other
// thread (the coordinator, a thread that a test body started itself).
std::optional<std::size_t> current_lane() noexcept;

// Hears the start and the end of each fixed pause, on the pausing thread.
class PauseObserver {
public:
    virtual ~PauseObserver() = default;
    virtual void pause_started(std::chrono::nanoseconds planned) noexcept = 0;
    virtual void pause_ended(std::chrono::nanoseconds planned) noexcept = 0;
};

// A pause observer installed for this process for as long as the
// observation lives; on its end it waits for the calls in progress. One at a
// time.
class PauseObservation {
public:
    // Installs `observer`; an error while another observer is installed.
    static base::Result<PauseObservation> install(PauseObserver& observer);

    PauseObservation(PauseObservation&& other) noexcept;
    PauseObservation& operator=(PauseObservation&&) = delete;
    PauseObservation(const PauseObservation&) = delete;
    PauseObservation& operator=(const PauseObservation&) = delete;
    ~PauseObservation();

private:
    explicit PauseObservation(PauseObserver& observer) noexcept : observer_(&observer) {}

    PauseObserver* observer_;  // null once moved from
};

// Reports a fixed pause of `planned` to the installed observer, if any: its
// start now, its end when the mark goes. The pause itself is the caller's.
class PauseMark {
public:
    explicit PauseMark(std::chrono::nanoseconds planned) noexcept;
    ~PauseMark();
    PauseMark(const PauseMark&) = delete;
    PauseMark& operator=(const PauseMark&) = delete;

private:
    std::chrono::nanoseconds planned_;
};

}  // namespace harness
