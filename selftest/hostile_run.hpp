// A run of a built test program against a hostile tool: the fault named in
// ROOK_FAULT, a private TMPDIR for the sandboxes (looked at afterwards for
// anything left behind) and a watchdog that kills a program that hangs. On
// request, the fault tool's own reports of what it does (see
// hostile_faults.hpp), so that a test can act at the moment it means.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.hpp"
#include "process/temp_dir.hpp"
#include "selftest/watched_run.hpp"

namespace selftest {

struct HostileLaunch {
    std::string program;
    std::string fault;
    std::vector<std::string> args = {};
    // Generous: a run that is merely slow (under a sanitizer, on a busy
    // machine) must not be taken for a hang.
    WatchClock::duration deadline = std::chrono::seconds(120);
    std::vector<std::pair<std::string, std::string>> env = {};
    // Whether the fault tool is asked to report each of its runs and each
    // poller that has begun to wait (see HostileRun::await_tool_event).
    bool tool_events = false;
};

// How long a test waits for an event of a run before it gives up: generous,
// since a sanitizer or a busy machine slows everything down, and reached only
// by a run that has already gone wrong.
inline constexpr std::chrono::seconds kEventPatience{60};

struct HostileOutcome {
    // What the program wrote and how it ended, or why there is nothing: it
    // hung and was killed, or it could not be started.
    base::Result<WatchedOutput> output;
    // The entries left in the private TMPDIR once the program had ended.
    std::vector<std::filesystem::path> left_behind;
};

class HostileRun {
public:
    static base::Result<HostileRun> start(const HostileLaunch& launch);

    int pid() const { return run_.pid(); }

    // See WatchedRun::await_stdout.
    base::Result<base::Done> await_stdout(std::string_view event,
                                          const std::function<bool(std::string_view output)>& holds,
                                          WatchClock::duration timeout = kEventPatience);

    // Waits until `holds` is true of the lines the fault tool has reported so
    // far (each ends with a line feed), for at most `timeout`. The error names
    // `event` and shows the reports so far. Only for a launch with tool_events.
    base::Result<base::Done> await_tool_event(
        std::string_view event, const std::function<bool(std::string_view reports)>& holds,
        WatchClock::duration timeout = kEventPatience);

    // Waits until the poller of native_poll_and_deliver has begun to wait:
    // under a fault whose pollers hang, every poll test is then mid-wait.
    base::Result<base::Done> await_deliver_poller_waiting();

    // Waits for the end (see WatchedRun::finish), then lists the private TMPDIR.
    HostileOutcome finish();

    HostileRun(HostileRun&&) noexcept;
    HostileRun& operator=(HostileRun&&) = delete;
    ~HostileRun();

private:
    class ToolEvents;
    HostileRun(process::TempDir tmp, std::unique_ptr<ToolEvents> events, WatchedRun run);

    process::TempDir tmp_;
    std::unique_ptr<ToolEvents> events_;
    // Declared last: the program is ended before what it reports to goes.
    WatchedRun run_;
};

// Whether `text` holds `line` as a whole line (followed by a line feed).
bool has_line(std::string_view text, std::string_view line);

}  // namespace selftest
