/*
 * Runs a child program against a deadline and gathers what it writes. Starting a run spawns the
 * child and builds a State whose two readers append to one shared capture while the caller goes
 * on. The caller may then watch standard output under a lock, and finally finishes the run, which
 * reaps the child, waits for both readers and moves the capture out. A run dropped without
 * finishing kills its child and stops the readers instead.
 */
#include "selftest/watched_run.hpp"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>

#include "base/fd.hpp"
#include "base/utf8.hpp"
#include "process/background_reader.hpp"

namespace selftest {
std::string whole_seconds_text(WatchClock::duration duration) {
    // The cast drops the fraction: 2500 ms reads as 2, and 100 ms as 0.
    return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(duration).count());
}

namespace {

// What a reader's end reports, once it has ended: empty, or why it failed.
void note_failure(std::string& note, const std::optional<base::Error>& failure) {
    if (failure) {
        note = failure->message();
    }
}

}  // namespace

WatchClock::duration WatchedOutput::arrival_of(std::size_t offset) const {
    // An arrival's end is the total read so far, so the first end beyond the offset marks the
    // piece that carried the byte. With ends 5 and 12, offset 4 falls in the first piece and
    // offset 5 in the second.
    const auto covering =
        std::find_if(stdout_arrivals.begin(), stdout_arrivals.end(),
                     [offset](const Arrival& arrival) { return offset < arrival.end; });
    return covering == stdout_arrivals.end() ? elapsed : covering->after;
}

// Each output stream is drained by a reader of its own. What a reader writes
// here is read only once it has ended, but for standard output, which a test
// may watch while it arrives: that is written and watched under a lock.
struct WatchedRun::State {
    // The readers' callbacks keep this address, so a State must not move; WatchedRun holds it by
    // pointer, and moving the run leaves it in place.
    State(process::Child started, base::Fd out, base::Fd err, WatchClock::time_point spawned_at,
          WatchClock::duration limit)
        : child(std::move(started)),
          start(spawned_at),
          deadline(start + limit),
          out_reader(
              std::move(out), process::BackgroundReader::Pieces::chunks,
              [this](std::string_view chunk) {
                  {
                      const std::lock_guard lock(stdout_mutex);
                      captured.stdout_bytes.append(chunk);
                      // The size is taken after the append, under the same lock, so bytes and
                      // arrivals agree: pieces of 3 and 4 bytes give ends 3 and 7.
                      captured.stdout_arrivals.push_back(
                          {captured.stdout_bytes.size(), WatchClock::now() - start});
                  }
                  stdout_changed.notify_all();
                  return true;
              },
              [this](const std::optional<base::Error>& failure) {
                  note_failure(stdout_error, failure);
                  {
                      const std::lock_guard lock(stdout_mutex);
                      // Lets await_stdout give up once no more output can come; without the flag
                      // it would sleep out its whole timeout.
                      stdout_ended = true;
                  }
                  stdout_changed.notify_all();
              }),
          err_reader(
              std::move(err), process::BackgroundReader::Pieces::chunks,
              [this](std::string_view chunk) {
                  // Needs no lock: finish() reads standard error only after this reader has
                  // returned.
                  captured.stderr_bytes.append(chunk);
                  return true;
              },
              [this](const std::optional<base::Error>& failure) {
                  note_failure(stderr_error, failure);
              }) {}

    // Both streams have ended by `deadline`.
    bool streams_end_in_time() {
        // Both waits count down to the same deadline, so the second gets only the time the first
        // left over.
        return out_reader.wait_for(deadline - WatchClock::now()) &&
               err_reader.wait_for(deadline - WatchClock::now());
    }

    // Stops draining and waits for both readers to return.
    void stop_draining() {
        out_reader.stop();
        err_reader.stop();
        out_reader.wait();
        err_reader.wait();
    }

    // Kills and reaps a program that is still running.
    void kill_if_running() {
        // A reaped child's pid may already belong to another process, so it must not be signalled.
        if (status) {
            return;
        }
        (void)child.kill();
        if (auto reaped = child.wait()) {
            status = reaped.value();
        }
    }

    process::Child child;
    const WatchClock::time_point start;
    const WatchClock::time_point deadline;
    std::optional<process::ExitStatus> status;
    WatchedOutput captured;
    std::string stdout_error;
    std::string stderr_error;
    std::mutex stdout_mutex;
    std::condition_variable stdout_changed;
    bool stdout_ended = false;
    // Declared last: they end before what they write to goes.
    process::BackgroundReader out_reader;
    process::BackgroundReader err_reader;
};

WatchedRun::WatchedRun(std::unique_ptr<State> state) : state_(std::move(state)) {}
WatchedRun::WatchedRun(WatchedRun&&) noexcept = default;

WatchedRun::~WatchedRun() {
    if (!state_) {
        return;
    }
    state_->kill_if_running();
    state_->stop_draining();
}

base::Result<WatchedRun> WatchedRun::start(const process::Command& command,
                                           WatchClock::duration deadline) {
    // Taken before the spawn, so that no time the program has run is left out.
    const auto start = WatchClock::now();
    auto spawned = command.spawn();
    if (!spawned) {
        return spawned.error();
    }
    process::Child& child = spawned.value();
    auto out = child.take_stdout();
    auto err = child.take_stderr();
    if (!out || !err) {
        return base::Error("the spawned program has no output pipes");
    }
    return WatchedRun(std::make_unique<State>(std::move(child), std::move(*out), std::move(*err),
                                              start, deadline));
}

int WatchedRun::pid() const { return state_->child.pid(); }

base::Result<base::Done> WatchedRun::await_stdout(
    std::string_view event, const std::function<bool(std::string_view output)>& holds,
    WatchClock::duration timeout) {
    State& state = *state_;
    std::unique_lock lock(state.stdout_mutex);
    // The condition is tested before the first sleep, so output that has already arrived is
    // enough. The wait also succeeds when the stream ends, hence the second test of `holds`.
    // `holds` runs with the mutex held: it stalls the reader and must not call await_stdout on the
    // same run.
    const bool held = state.stdout_changed.wait_for(lock, timeout, [&] {
        return state.stdout_ended || holds(state.captured.stdout_bytes);
    }) && holds(state.captured.stdout_bytes);
    if (held) {
        return base::Done{};
    }
    return base::Error(
        std::string(event) +
        (state.stdout_ended ? ": standard output ended first"
                            : ": not seen within " + whole_seconds_text(timeout) + " s") +
        "; standard output so far:\n" + base::decode_utf8_lossy(state.captured.stdout_bytes));
}

base::Result<WatchedOutput> WatchedRun::finish() {
    State& state = *state_;
    auto ended = state.child.wait_for(state.deadline - WatchClock::now());
    // The wait itself failed, which is passed on as its own error and not as a hang.
    if (!ended) {
        state.kill_if_running();
        state.stop_draining();
        return ended.error();
    }
    state.status = ended.value();
    // Two cases count as a hang: no status by the deadline, or a reaped child whose pipe is still
    // held open, say by a background process it started.
    if (!state.status || !state.streams_end_in_time()) {
        state.kill_if_running();
        state.stop_draining();
        return base::Error("the program hung: it was still running " +
                           whole_seconds_text(state.deadline - state.start) +
                           " s after its start and was killed; its standard output so far:\n" +
                           base::decode_utf8_lossy(state.captured.stdout_bytes) +
                           "\n--- its standard error so far ---\n" +
                           base::decode_utf8_lossy(state.captured.stderr_bytes));
    }
    state.stop_draining();
    if (!state.stdout_error.empty()) {
        return base::Error(state.stdout_error);
    }
    if (!state.stderr_error.empty()) {
        return base::Error(state.stderr_error);
    }
    // Moved, not copied, so a run can hand over its output only once.
    WatchedOutput output = std::move(state.captured);
    output.status = *state.status;
    output.elapsed = WatchClock::now() - state.start;
    return output;
}

}  // namespace selftest
