// What a test's own thread tells a picture or a record of the run: the worker
// slot ("lane") the test runs in, the fixed pauses its body makes, and the
// test's start and end with what its fixtures lay down for the tool. Each
// costs next to nothing while nobody listens.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string_view>

#include "harness/core/outcome.hpp"
#include "harness/core/run_listener.hpp"

#include "base/observer_slot.hpp"
#include "base/result.hpp"

namespace harness {

// Marks the calling thread as running a test in `lane` while it lives.
class LaneOfThread {
public:
    explicit LaneOfThread(std::size_t lane) noexcept;
    ~LaneOfThread();
    LaneOfThread(const LaneOfThread&) = delete;
    LaneOfThread& operator=(const LaneOfThread&) = delete;

private:
    std::optional<std::size_t> previous_;
};

// The lane of the test running on the calling thread; empty on any other
// thread (the coordinator, a thread that a test body started itself).
std::optional<std::size_t> current_lane() noexcept;

// Hears the start and the end of each fixed pause, on the pausing thread.
class PauseObserver {
public:
    virtual ~PauseObserver() = default;
    virtual void pause_started(std::chrono::nanoseconds planned) noexcept = 0;
    virtual void pause_ended(std::chrono::nanoseconds planned) noexcept = 0;
};

// A pause observer installed for this process for as long as the
// observation lives (see base::Observation). One at a time.
using PauseObservation = base::Observation<PauseObserver>;

// Installs `observer`; an error while another observer is installed.
base::Result<PauseObservation> observe_pauses(PauseObserver& observer);

// Reports a fixed pause of `planned` to the installed observer, if any: its
// start now, its end when the mark goes. The pause itself is the caller's.
class PauseMark {
public:
    explicit PauseMark(std::chrono::nanoseconds planned) noexcept;
    ~PauseMark();
    PauseMark(const PauseMark&) = delete;
    PauseMark& operator=(const PauseMark&) = delete;

private:
    std::chrono::nanoseconds planned_;
};

// Hears, on a test's own thread, the test's start and end and what its
// fixtures lay down for the tool: its homes, and the folders and files it
// writes (by any path).
class TestActivityObserver {
public:
    virtual ~TestActivityObserver() = default;
    virtual void test_began(const TestStart& start) noexcept = 0;
    // The outcome is final but for what the observer adds to it.
    virtual void test_ended(const TestStart& start, TestOutcome& outcome) noexcept = 0;
    // In place of test_ended, for an attempt that ended after a stop was
    // requested (run_stop.hpp): it counts as interrupted, however its body
    // ended.
    virtual void test_interrupted(const TestStart& start) noexcept = 0;
    virtual void home_made(const std::filesystem::path& home) noexcept = 0;
    // Just before the home and everything in it are removed; `failing` when
    // the test is ending by a failure.
    virtual void home_releasing(const std::filesystem::path& home, bool failing) noexcept = 0;
    virtual void folder_made(const std::filesystem::path& folder) noexcept = 0;
    virtual void file_written(const std::filesystem::path& file,
                              std::string_view bytes) noexcept = 0;
};

// An activity observer installed for this process for as long as the
// observation lives (see base::Observation). One at a time.
using TestActivityObservation = base::Observation<TestActivityObserver>;

// Installs `observer`; an error while another observer is installed.
base::Result<TestActivityObservation> observe_test_activity(TestActivityObserver& observer);

// Each passes its event to the installed activity observer, if any.
void report_test_began(const TestStart& start) noexcept;
void report_test_ended(const TestStart& start, TestOutcome& outcome) noexcept;
void report_test_interrupted(const TestStart& start) noexcept;
void report_home_made(const std::filesystem::path& home) noexcept;
void report_home_releasing(const std::filesystem::path& home, bool failing) noexcept;
void report_folder_made(const std::filesystem::path& folder) noexcept;
void report_file_written(const std::filesystem::path& file, std::string_view bytes) noexcept;

}  // namespace harness
