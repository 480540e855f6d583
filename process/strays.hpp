// Processes that a tool leaves running after it has ended ("strays"): found,
// ended and reported, so that nothing a tool starts outlives the test that
// ran it.
//
// Three ways to find them:
// - a run to completion whose tool has exited, with processes still in its
//   process group: found right after the tool is reaped;
// - a run to completion whose tool has exited while something still holds its
//   standard output or error: found by the pipes it holds, once the streams
//   have stayed open for kHeldStreamBound after the exit;
// - processes that left the group (a new session, a double fork): once their
//   parent is gone this program adopts them (see adopt_orphans), and they are
//   tied to a test by the home their environment names (HOME, USERPROFILE,
//   NST_HOME) when that home is released, else ended at the end of the run.
// Each one is ended with SIGTERM, then SIGKILL after kStrayGrace.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace process {

inline constexpr std::chrono::milliseconds kStrayGrace{500};
// How long the output streams of a tool that has exited may stay open. Once
// the tool has ended, every byte it wrote is already in the pipe, so this
// only has to outlast a reader that a loaded machine leaves unscheduled.
inline constexpr std::chrono::seconds kHeldStreamBound{5};

struct StrayProcess {
    int pid = -1;
    std::string command;  // its command line, as /proc shows it

    bool operator==(const StrayProcess&) const = default;
};

// What was found left running, and ended, at one moment.
struct StrayFinding {
    // The command line of the tool run that left them; empty when no single
    // run can be told (an adopted process tied to a home, or to nothing).
    std::string tool_run;
    std::vector<StrayProcess> processes;
    // Which of the run's streams they held open past kHeldStreamBound
    // ("standard output", "standard error", or both); empty when none.
    std::string held_streams;
};

// Makes this process the reaper of the orphans of its descendants, so that a
// process a tool detached still ends up here. From then on the adopted ones
// are reaped by the sweeps below. Only for a program that owns its process
// and starts its children through this layer.
base::Result<base::Done> adopt_orphans();

// Collects the findings made on the calling thread while it lives (the runs to
// completion it makes, the homes it releases). One per thread at a time.
class StrayCollector {
public:
    StrayCollector() noexcept;
    ~StrayCollector();
    StrayCollector(const StrayCollector&) = delete;
    StrayCollector& operator=(const StrayCollector&) = delete;

    void add(StrayFinding finding) { findings_.push_back(std::move(finding)); }
    std::vector<StrayFinding> take() noexcept { return std::move(findings_); }
    // The collector of the calling thread; null when it has none.
    static StrayCollector* of_this_thread() noexcept;

private:
    std::vector<StrayFinding> findings_;
    StrayCollector* previous_;
};

// The findings made on threads without a collector, since the last call.
std::vector<StrayFinding> take_unclaimed_strays();

// Ends the adopted processes whose environment names `home` as their home,
// with everything they started, and reports them as one finding. Nothing
// unless adopt_orphans() took effect.
void end_strays_of_home(const std::filesystem::path& home) noexcept;

// Ends every adopted process still alive, with everything it started, and
// reaps them: for the end of a run, once every tool run has been ended.
std::vector<StrayProcess> end_all_adopted() noexcept;

// "pid 4242: sleep 300", for messages.
std::string describe(const StrayProcess& stray);
// The processes described one after the other, separated by ", ".
std::string describe(const std::vector<StrayProcess>& strays);

}  // namespace process
