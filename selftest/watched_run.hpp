// Running a built program under a watchdog, so that an end-to-end test reports
// a hang instead of hanging itself: both output streams are drained on a
// thread of their own while the program runs, the moment each piece of
// standard output arrives is noted, and a program that outlives its deadline
// is killed.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "process/command.hpp"
#include "process/exit_status.hpp"

namespace selftest {

using WatchClock = std::chrono::steady_clock;

// The whole seconds of `duration`, for a message.
std::string whole_seconds_text(WatchClock::duration duration);

// The bytes [0, end) of standard output had arrived `after` the start.
struct Arrival {
    std::size_t end = 0;
    WatchClock::duration after{};
};

struct WatchedOutput {
    process::ExitStatus status{0};
    std::string stdout_bytes;
    std::string stderr_bytes;
    std::vector<Arrival> stdout_arrivals;  // in the order read
    // From the start until the program was reaped and both streams had ended.
    WatchClock::duration elapsed{};

    // How long after the start the standard-output byte at `offset` arrived.
    // Precondition: offset < stdout_bytes.size().
    WatchClock::duration arrival_of(std::size_t offset) const;
};

class WatchedRun {
public:
    // Spawns `command` (standard input inherited, both output streams piped)
    // and starts draining its output.
    static base::Result<WatchedRun> start(const process::Command& command,
                                          WatchClock::duration deadline);

    WatchedRun(WatchedRun&&) noexcept;
    WatchedRun& operator=(WatchedRun&&) = delete;
    // Kills a program that was not waited for, and stops draining.
    ~WatchedRun();

    // The program's process id (until finish() has reaped it).
    int pid() const;

    // Waits until `holds` is true of the standard output that has arrived,
    // for at most `timeout`, so that a test can act at a moment the program
    // shows (its running line, a test's result line). Fails when the output
    // ends or the time is up first; the error names `event` and shows the
    // output so far.
    base::Result<base::Done> await_stdout(std::string_view event,
                                          const std::function<bool(std::string_view output)>& holds,
                                          WatchClock::duration timeout);

    // Waits until the program has ended and both of its streams have reached
    // their end. At the deadline it kills the program and reports that it
    // hung, with what it had written so far.
    base::Result<WatchedOutput> finish();

private:
    struct State;
    explicit WatchedRun(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace selftest
