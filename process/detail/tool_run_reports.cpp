/*
 * Passes the start, end and forced stop of tool runs to the observer held in a single process-wide
 * slot. A start hands out an id that the caller gives back with the later reports, and 0 marks a
 * run that nobody watched, so those reports return at once. Every report takes the observer from
 * the slot anew, so one removed between start and end misses the end.
 */
#include "process/detail/tool_run_reports.hpp"

#include <atomic>
#include <cstddef>

namespace process::detail {
namespace {

constinit base::ObserverSlot<ToolRunObserver> slot;
constinit std::atomic<std::uint64_t> last_id{0};

}  // namespace

base::ObserverSlot<ToolRunObserver>& tool_run_slot() noexcept { return slot; }

bool observing() noexcept { return static_cast<bool>(slot.use()); }

std::uint64_t observe_start(const Command& command, int pid, bool background,
                            base::RunClock::time_point at) noexcept {
    const auto observer = slot.use();
    if (!observer) {
        return 0;
    }
    // fetch_add yields the old value: the first observed run gets 0 + 1 = 1, which keeps 0 free.
    const std::uint64_t id = last_id.fetch_add(1) + 1;
    observer->tool_run_started(ToolRunStarted{id, command, pid, background, at});
    return id;
}

void observe_end(std::uint64_t id, std::optional<ExitStatus> status, std::string_view error,
                 const CapturedStreams& captured) noexcept {
    if (id == 0) {
        return;
    }
    const auto observer = slot.use();
    if (!observer) {
        return;
    }
    // Keeps a stream that was not read (nullopt) apart from one read but empty (0); the value_or
    // views below lose that difference.
    auto count = [](const std::optional<std::string_view>& data) -> std::optional<std::size_t> {
        return data ? std::optional(data->size()) : std::nullopt;
    };
    observer->tool_run_ended(ToolRunEnded{id, status, error, count(captured.stdout_data),
                                          count(captured.stderr_data), base::RunClock::now(),
                                          captured.stdout_data.value_or(std::string_view()),
                                          captured.stderr_data.value_or(std::string_view())});
}

void observe_stopped(std::uint64_t id) noexcept {
    if (id == 0) {
        return;
    }
    if (const auto observer = slot.use()) {
        observer->tool_run_stopped(id);
    }
}

}  // namespace process::detail
