// How the start and reap paths of this layer report tool runs to the
// observer of process/run_observer.hpp, if one is installed.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "base/clock.hpp"
#include "base/observer_slot.hpp"
#include "process/exit_status.hpp"
#include "process/run_observer.hpp"

namespace process::detail {

// The one place for this process's tool-run observer.
base::ObserverSlot<ToolRunObserver>& tool_run_slot() noexcept;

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

}  // namespace process::detail
