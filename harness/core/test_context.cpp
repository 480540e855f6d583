/*
 * Keeps one lane number per thread and two process-wide observer slots, one for pauses and one for
 * test activity. The two observe functions fill a slot and hand back an observation that stands
 * for the installation; the marks and the report functions look their slot up at each call and do
 * nothing when it yields no observer. Callers can therefore report unconditionally, and the
 * callback runs on the thread that reports.
 */
#include "harness/core/test_context.hpp"

namespace harness {
namespace {

// Empty until a LaneOfThread on this thread sets it; each thread has its own copy, so no lock is
// needed.
thread_local std::optional<std::size_t> lane_of_thread;

// Constant initialization makes both slots ready before any dynamic initializer could reach them.
constinit base::ObserverSlot<PauseObserver> pause_slot;
constinit base::ObserverSlot<TestActivityObserver> activity_slot;

}  // namespace

// The old value is saved before the body overwrites it, so marks nest: lane 2 set inside lane 0
// gives 0 back when it ends.
LaneOfThread::LaneOfThread(std::size_t lane) noexcept : previous_(lane_of_thread) {
    lane_of_thread = lane;
}

LaneOfThread::~LaneOfThread() { lane_of_thread = previous_; }

std::optional<std::size_t> current_lane() noexcept { return lane_of_thread; }

base::Result<PauseObservation> observe_pauses(PauseObserver& observer) {
    return PauseObservation::install(pause_slot, observer,
                                     "another observer already watches the tests' pauses");
}

PauseMark::PauseMark(std::chrono::nanoseconds planned) noexcept : planned_(planned) {
    if (const auto observer = pause_slot.use()) {
        observer->pause_started(planned_);
    }
}

PauseMark::~PauseMark() {
    // The slot is looked up again, because the observer that heard the start may have been removed
    // since.
    if (const auto observer = pause_slot.use()) {
        observer->pause_ended(planned_);
    }
}

base::Result<TestActivityObservation> observe_test_activity(TestActivityObserver& observer) {
    return TestActivityObservation::install(activity_slot, observer,
                                            "another observer already watches the tests' activity");
}

void report_test_began(const TestStart& start) noexcept {
    if (const auto observer = activity_slot.use()) {
        observer->test_began(start);
    }
}

void report_test_ended(const TestStart& start, TestOutcome& outcome) noexcept {
    if (const auto observer = activity_slot.use()) {
        observer->test_ended(start, outcome);
    }
}

void report_test_interrupted(const TestStart& start) noexcept {
    if (const auto observer = activity_slot.use()) {
        observer->test_interrupted(start);
    }
}

void report_home_made(const std::filesystem::path& home) noexcept {
    if (const auto observer = activity_slot.use()) {
        observer->home_made(home);
    }
}

void report_home_releasing(const std::filesystem::path& home, bool failing) noexcept {
    if (const auto observer = activity_slot.use()) {
        observer->home_releasing(home, failing);
    }
}

void report_folder_made(const std::filesystem::path& folder) noexcept {
    if (const auto observer = activity_slot.use()) {
        observer->folder_made(folder);
    }
}

void report_file_written(const std::filesystem::path& file, std::string_view bytes) noexcept {
    if (const auto observer = activity_slot.use()) {
        observer->file_written(file, bytes);
    }
}

}  // namespace harness
