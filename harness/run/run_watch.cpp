#include "harness/run/run_watch.hpp"

#include <utility>

namespace harness {

RunWatch::RunWatch(std::vector<process::RunObserver*> runs, std::vector<PauseObserver*> pauses)
    : runs_(std::move(runs)), pauses_(std::move(pauses)) {}

RunWatch::~RunWatch() = default;

base::Result<base::Done> RunWatch::install() {
    auto runs = process::RunObservation::install(*this);
    if (!runs) {
        return runs.error();
    }
    auto pauses = PauseObservation::install(*this);
    if (!pauses) {
        return pauses.error();
    }
    run_observation_.emplace(std::move(runs).value());
    pause_observation_.emplace(std::move(pauses).value());
    return base::Done{};
}

void RunWatch::run_started(const process::RunStarted& started) noexcept {
    for (process::RunObserver* observer : runs_) {
        observer->run_started(started);
    }
}

void RunWatch::run_ended(const process::RunEnded& ended) noexcept {
    for (process::RunObserver* observer : runs_) {
        observer->run_ended(ended);
    }
}

void RunWatch::run_stopped(std::uint64_t id) noexcept {
    for (process::RunObserver* observer : runs_) {
        observer->run_stopped(id);
    }
}

void RunWatch::pause_started(std::chrono::nanoseconds planned) noexcept {
    for (PauseObserver* observer : pauses_) {
        observer->pause_started(planned);
    }
}

void RunWatch::pause_ended(std::chrono::nanoseconds planned) noexcept {
    for (PauseObserver* observer : pauses_) {
        observer->pause_ended(planned);
    }
}

}  // namespace harness
