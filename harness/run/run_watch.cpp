/*
 * Forwards tool-run and pause events to two lists of observers that are fixed at construction.
 * Events arrive only once install has registered this object with their sources, and each callback
 * hands its event to the matching list.
 */
#include "harness/run/run_watch.hpp"

#include <utility>

namespace harness {

RunWatch::RunWatch(std::vector<process::ToolRunObserver*> runs, std::vector<PauseObserver*> pauses)
    : runs_(std::move(runs)), pauses_(std::move(pauses)) {}

RunWatch::~RunWatch() = default;

base::Result<base::Done> RunWatch::install() {
    // Events may arrive while install is still running; the lists are ready, having been filled by
    // the constructor.
    auto runs = process::observe_tool_runs(*this);
    if (!runs) {
        return runs.error();
    }
    // Neither member is set until both observations are held, so if this one fails the first ends
    // with its local variable.
    auto pauses = observe_pauses(*this);
    if (!pauses) {
        return pauses.error();
    }
    run_observation_.emplace(std::move(runs).value());
    pause_observation_.emplace(std::move(pauses).value());
    return base::Done{};
}

void RunWatch::tool_run_started(const process::ToolRunStarted& started) noexcept {
    runs_.call(&process::ToolRunObserver::tool_run_started, started);
}

void RunWatch::tool_run_ended(const process::ToolRunEnded& ended) noexcept {
    runs_.call(&process::ToolRunObserver::tool_run_ended, ended);
}

void RunWatch::tool_run_stopped(std::uint64_t id) noexcept {
    runs_.call(&process::ToolRunObserver::tool_run_stopped, id);
}

void RunWatch::pause_started(std::chrono::nanoseconds planned) noexcept {
    pauses_.call(&PauseObserver::pause_started, planned);
}

void RunWatch::pause_ended(std::chrono::nanoseconds planned) noexcept {
    pauses_.call(&PauseObserver::pause_ended, planned);
}

}  // namespace harness
