/*
 * Keeps each thread's lane number and the one slot through which pauses are observed. Both are
 * scoped: the destructors of LaneOfThread and PauseObservation undo what was set up, and a
 * PauseMark reports a pause's start and end by its own lifetime.
 */
#include "harness/run/test_context.hpp"

#include <utility>

#include "base/observer_slot.hpp"

namespace harness {
namespace {

// Empty on a thread until a LaneOfThread is made there; new threads do not inherit it.
thread_local std::optional<std::size_t> lane_of_thread;

constinit base::ObserverSlot<PauseObserver> pause_slot;

}  // namespace

LaneOfThread::LaneOfThread(std::size_t lane) noexcept : previous_(lane_of_thread) {
    lane_of_thread = lane;
}

// Nested lanes unwind: after lane 2 inside lane 0, the thread is back on 0.
LaneOfThread::~LaneOfThread() { lane_of_thread = previous_; }

std::optional<std::size_t> current_lane() noexcept { return lane_of_thread; }

base::Result<PauseObservation> PauseObservation::install(PauseObserver& observer) {
    if (!pause_slot.install(observer)) {
        return base::Error("another observer already watches the tests' pauses");
    }
    return PauseObservation(observer);
}

// The source is left null, so its destructor does not free the slot.
PauseObservation::PauseObservation(PauseObservation&& other) noexcept
    : observer_(std::exchange(other.observer_, nullptr)) {}

PauseObservation::~PauseObservation() {
    if (observer_ != nullptr) {
        pause_slot.remove(*observer_);
    }
}

PauseMark::PauseMark(std::chrono::nanoseconds planned) noexcept : planned_(planned) {
    if (const auto observer = pause_slot.use()) {
        observer->pause_started(planned_);
    }
}

PauseMark::~PauseMark() {
    // Looked up afresh, so an observer installed during the pause is told only of its end.
    if (const auto observer = pause_slot.use()) {
        observer->pause_ended(planned_);
    }
}

}  // namespace harness
