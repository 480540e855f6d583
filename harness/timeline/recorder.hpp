// Records what happens inside the tests of a run while it runs: every tool
// run (through the process layer's observer) and every fixed pause (through
// the pause observer), each with the lane of the test whose thread it came
// from. Each thread writes to a log of its own, without a lock; the logs are
// read together when the timeline is drawn.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "harness/core/outcome.hpp"
#include "harness/core/test_context.hpp"
#include "process/exit_status.hpp"
#include "process/run_observer.hpp"

namespace harness {

struct RecordedRunStart {
    std::uint64_t id = 0;
    std::optional<std::size_t> lane;
    int pid = -1;
    bool background = false;
    std::string command_line;  // the program's path and arguments, as a shell reads them
    std::string name;          // the same with the program's file name alone
    RunClock::time_point at;
};

struct RecordedRunEnd {
    std::uint64_t id = 0;
    std::optional<process::ExitStatus> status;
    std::string error;
    std::optional<std::size_t> stdout_bytes;
    std::optional<std::size_t> stderr_bytes;
    RunClock::time_point at;
};

struct RecordedPause {
    std::optional<std::size_t> lane;
    bool start = true;  // false: the pause's end
    std::chrono::nanoseconds planned{};
    RunClock::time_point at;
};

using RecordedEvent = std::variant<std::monostate, RecordedRunStart, RecordedRunEnd, RecordedPause>;

class TimelineRecorder final : public process::ToolRunObserver, public PauseObserver {
public:
    TimelineRecorder();
    ~TimelineRecorder() override;
    TimelineRecorder(const TimelineRecorder&) = delete;
    TimelineRecorder& operator=(const TimelineRecorder&) = delete;

    void tool_run_started(const process::ToolRunStarted& started) noexcept override;
    void tool_run_ended(const process::ToolRunEnded& ended) noexcept override;
    void pause_started(std::chrono::nanoseconds planned) noexcept override;
    void pause_ended(std::chrono::nanoseconds planned) noexcept override;

    // Each thread's events in the order that thread recorded them. May be
    // called while other threads go on recording: it sees what they had
    // recorded by then.
    std::vector<std::vector<RecordedEvent>> events() const;

private:
    struct ThreadLog;
    ThreadLog& log_of_this_thread();
    // An event that cannot be stored (no memory) is dropped.
    void record(RecordedEvent event) noexcept;

    // Tells this recorder's logs from those of an earlier one in each
    // thread's cache.
    const std::uint64_t serial_;
    std::atomic<ThreadLog*> logs_{nullptr};
};

}  // namespace harness
