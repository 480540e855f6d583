#include "selftest/hostile_run.hpp"

#include <system_error>

#include "selftest/suite_run.hpp"

namespace selftest {

base::Result<HostileRun> HostileRun::start(const HostileLaunch& launch) {
    auto tmp = process::TempDir::create();
    if (!tmp) {
        return tmp.error();
    }
    auto command = clean_command(launch.program);
    command.env("TMPDIR", tmp.value().path().string()).args(launch.args);
    if (!launch.fault.empty()) {
        command.env("ROOK_FAULT", launch.fault);
    }
    for (const auto& [name, value] : launch.env) {
        command.env(name, value);
    }
    auto run = WatchedRun::start(command, launch.deadline);
    if (!run) {
        return run.error();
    }
    return HostileRun(std::move(tmp).value(), std::move(run).value());
}

HostileOutcome HostileRun::finish() {
    HostileOutcome outcome{run_.finish(), {}};
    std::error_code error;
    for (std::filesystem::directory_iterator it(tmp_.path(), error), end; !error && it != end;
         it.increment(error)) {
        outcome.left_behind.push_back(it->path());
    }
    if (error) {
        outcome.left_behind.push_back(tmp_.path() / ("(unreadable: " + error.message() + ")"));
    }
    return outcome;
}

}  // namespace selftest
