// A whole run as a picture shows it: the tests on their lanes, the tool runs
// and the fixed pauses inside them, and the warnings about long tests, each
// placed in time. Whatever was still going on when the run ended (or was
// interrupted) ends there and is marked so.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "harness/core/outcome.hpp"
#include "harness/timeline/recorder.hpp"
#include "process/exit_status.hpp"

namespace harness {

enum class TimelineResult { ok, failed, interrupted };

struct TimelineTest {
    std::string name;  // with its repetition, when the run has repetitions
    std::string test;  // the test's own name, the same for each of its runs
    std::size_t lane = 0;
    RunClock::time_point start;
    RunClock::time_point end;
    TimelineResult result = TimelineResult::ok;
    std::string failure;    // a failed test's message, its first line
    std::string failed_at;  // a failed test's location line
};

struct TimelineToolRun {
    std::optional<std::size_t> lane;  // empty: started outside any test's thread
    int pid = -1;
    bool background = false;  // spawned; false: run to completion
    std::string command_line;
    std::string name;
    RunClock::time_point start;
    RunClock::time_point end;
    std::optional<process::ExitStatus> status;
    std::string error;  // why there is no status, when the run ended without one
    std::optional<std::size_t> stdout_bytes;
    std::optional<std::size_t> stderr_bytes;
    bool cut = false;  // still running when the timeline ends
};

struct TimelinePause {
    std::optional<std::size_t> lane;
    std::chrono::nanoseconds planned{};
    RunClock::time_point start;
    RunClock::time_point end;
    bool cut = false;  // still pausing when the timeline ends
};

struct TimelineWarning {
    std::string test;
    std::size_t lane = 0;
    std::chrono::seconds running_for{};
    RunClock::time_point at;
};

struct Timeline {
    RunClock::time_point start;
    RunClock::time_point end;
    bool interrupted = false;  // ends at an interrupt rather than after its last test
    std::size_t concurrency = 1;
    std::size_t passed = 0;
    std::size_t failed = 0;
    std::vector<TimelineTest> tests;
    std::vector<TimelineToolRun> runs;
    std::vector<TimelinePause> pauses;
    std::vector<TimelineWarning> warnings;
};

// Adds the tool runs and pauses of the recorded events (each thread's events
// in the order that thread recorded them) to `timeline`, whose start and end
// are set. Runs and pauses still going on at its end, or ending after it, end
// there and are marked cut; those that start after it are left out.
void add_recorded_events(Timeline& timeline,
                         const std::vector<std::vector<RecordedEvent>>& threads);

}  // namespace harness
