// A run of a built test program against a hostile tool: the fault named in
// ROOK_FAULT, a private TMPDIR for the sandboxes (looked at afterwards for
// anything left behind) and a watchdog that kills a program that hangs.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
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
};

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

    // Waits for the end (see WatchedRun::finish), then lists the private TMPDIR.
    HostileOutcome finish();

private:
    HostileRun(process::TempDir tmp, WatchedRun run) : tmp_(std::move(tmp)), run_(std::move(run)) {}

    process::TempDir tmp_;
    WatchedRun run_;
};

}  // namespace selftest
