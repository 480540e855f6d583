// Watching the tool runs and the fixed pauses for the run's recorders (the
// --timeline's and the --keep-failed keeper's, whichever are on): the process
// layer and the pause marks take one observer each, so this one stands in for
// all of them and passes every event to each, in the order given.
#pragma once

#include <optional>
#include <vector>

#include "base/fan_out.hpp"
#include "base/result.hpp"

#include "harness/core/test_context.hpp"
#include "process/run_observer.hpp"

namespace harness {

class RunWatch final : public process::ToolRunObserver, public PauseObserver {
public:
    // The observers must outlive it.
    RunWatch(std::vector<process::ToolRunObserver*> runs, std::vector<PauseObserver*> pauses);
    // Installs itself for as long as it lives (see process::observe_tool_runs
    // and observe_pauses); an error while anything else watches the runs or
    // the pauses.
    base::Result<base::Done> install();
    RunWatch(const RunWatch&) = delete;
    RunWatch& operator=(const RunWatch&) = delete;
    ~RunWatch() override;

    void tool_run_started(const process::ToolRunStarted& started) noexcept override;
    void tool_run_ended(const process::ToolRunEnded& ended) noexcept override;
    void tool_run_stopped(std::uint64_t id) noexcept override;
    void pause_started(std::chrono::nanoseconds planned) noexcept override;
    void pause_ended(std::chrono::nanoseconds planned) noexcept override;

private:
    const base::FanOut<process::ToolRunObserver> runs_;
    const base::FanOut<PauseObserver> pauses_;
    // Declared last: they end first, waiting for the calls in progress.
    std::optional<process::ToolRunObservation> run_observation_;
    std::optional<PauseObservation> pause_observation_;
};

}  // namespace harness
