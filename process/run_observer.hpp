// Watching the child processes this program starts, for a picture of a run:
// each run is reported when it starts, on the thread that starts it, and when
// it has been reaped, on whichever thread reaps it (the owner of its handle,
// or the background reaper of a released child). Nothing is reported, and
// nothing is kept, unless an observer is installed.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "base/clock.hpp"
#include "base/observer_slot.hpp"
#include "base/result.hpp"
#include "process/exit_status.hpp"

namespace process {

class Command;

struct ToolRunStarted {
    // The same in the run's end; unique within this process.
    std::uint64_t id = 0;
    const Command& command;
    int pid = -1;                   // -1 when the child could not be started
    bool background = false;        // spawned; false for a run to completion
    base::RunClock::time_point at;  // when starting it began
};

struct ToolRunEnded {
    std::uint64_t id = 0;
    // Empty when the child never started or could not be waited for.
    std::optional<ExitStatus> status;
    std::string_view error;  // why there is no status
    // How many bytes of each output stream the layer captured; empty for a
    // stream it did not read (taken out of the handle, or never drained).
    std::optional<std::size_t> stdout_bytes;
    std::optional<std::size_t> stderr_bytes;
    base::RunClock::time_point at;  // when it was reaped
    // The captured bytes themselves, valid for the length of the call; empty
    // where the count above is.
    std::string_view stdout_data;
    std::string_view stderr_data;
};

// Called from any thread, at any time while installed; calls may overlap.
class ToolRunObserver {
public:
    virtual ~ToolRunObserver() = default;
    virtual void tool_run_started(const ToolRunStarted& started) noexcept = 0;
    virtual void tool_run_ended(const ToolRunEnded& ended) noexcept = 0;
    // The run `id` was ended forcibly by its owner (Child::kill, or a time
    // limit that ran out), on the owner's thread, before it was reaped.
    virtual void tool_run_stopped(std::uint64_t /*id*/) noexcept {}
};

// A tool-run observer installed for this process for as long as the
// observation lives (see base::Observation). One at a time.
using ToolRunObservation = base::Observation<ToolRunObserver>;

// Installs `observer`; an error while another observer is installed.
base::Result<ToolRunObservation> observe_tool_runs(ToolRunObserver& observer);

}  // namespace process
