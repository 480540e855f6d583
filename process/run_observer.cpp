#include "process/run_observer.hpp"

#include <atomic>
#include <utility>

#include "base/observer_slot.hpp"

namespace process {
namespace {

constinit base::ObserverSlot<RunObserver> slot;
constinit std::atomic<std::uint64_t> last_id{0};

}  // namespace

base::Result<RunObservation> RunObservation::install(RunObserver& observer) {
    if (!slot.install(observer)) {
        return base::Error("another observer already watches this program's tool runs");
    }
    return RunObservation(observer);
}

RunObservation::RunObservation(RunObservation&& other) noexcept
    : observer_(std::exchange(other.observer_, nullptr)) {}

RunObservation::~RunObservation() {
    if (observer_ != nullptr) {
        slot.remove(*observer_);
    }
}

namespace detail {

bool observing() noexcept { return static_cast<bool>(slot.use()); }

std::uint64_t observe_start(const Command& command, int pid, bool background,
                            base::RunClock::time_point at) noexcept {
    const auto observer = slot.use();
    if (!observer) {
        return 0;
    }
    const std::uint64_t id = last_id.fetch_add(1) + 1;
    observer->run_started(RunStarted{id, command, pid, background, at});
    return id;
}

void observe_end(std::uint64_t id, std::optional<ExitStatus> status, std::string_view error,
                 std::optional<std::size_t> stdout_bytes,
                 std::optional<std::size_t> stderr_bytes) noexcept {
    if (id == 0) {
        return;
    }
    const auto observer = slot.use();
    if (!observer) {
        return;
    }
    observer->run_ended(
        RunEnded{id, status, error, stdout_bytes, stderr_bytes, base::RunClock::now()});
}

}  // namespace detail
}  // namespace process
