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
#include "base/result.hpp"
#include "process/exit_status.hpp"

namespace process {

class Command;

struct RunStarted {
    // The same in the run's end; unique within this process.
    std::uint64_t id = 0;
    const Command& command;
    int pid = -1;                   // -1 when the child could not be started
    bool background = false;        // spawned; false for a run to completion
    base::RunClock::time_point at;  // when starting it began
};

struct RunEnded {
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
class RunObserver {
public:
    virtual ~RunObserver() = default;
    virtual void run_started(const RunStarted& started) noexcept = 0;
    virtual void run_ended(const RunEnded& ended) noexcept = 0;
    // The run `id` was ended forcibly by its owner (Child::kill, or a time
    // limit that ran out), on the owner's thread, before it was reaped.
    virtual void run_stopped(std::uint64_t /*id*/) noexcept {}
};

// An observer installed for this process for as long as the observation
// lives; on its end it waits for the calls in progress, after which the
// observer hears nothing more. One at a time.
class RunObservation {
public:
    // Installs `observer`; an error while another observer is installed.
    static base::Result<RunObservation> install(RunObserver& observer);

    RunObservation(RunObservation&& other) noexcept;
    RunObservation& operator=(RunObservation&&) = delete;
    RunObservation(const RunObservation&) = delete;
    RunObservation& operator=(const RunObservation&) = delete;
    ~RunObservation();

private:
    explicit RunObservation(RunObserver& observer) noexcept : observer_(&observer) {}

    RunObserver* observer_;  // null once moved from
};

// For the layer's own start and reap paths.
namespace detail {

// Whether an observer is installed: one atomic load.
bool observing() noexcept;

// Reports a start; returns its id, or 0 when nobody observes.
std::uint64_t observe_start(const Command& command, int pid, bool background,
                            base::RunClock::time_point at) noexcept;

// The bytes a run to completion (or a drained spawn) captured; a stream it
// did not read is empty.
struct CapturedStreams {
    std::optional<std::string_view> stdout_data;
    std::optional<std::string_view> stderr_data;
};

// Reports the end of the run `id` as of now; does nothing for id 0.
void observe_end(std::uint64_t id, std::optional<ExitStatus> status, std::string_view error = {},
                 const CapturedStreams& captured = {}) noexcept;

// Reports that the run `id` was ended forcibly; does nothing for id 0.
void observe_stopped(std::uint64_t id) noexcept;

}  // namespace detail
}  // namespace process
