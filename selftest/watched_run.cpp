#include "selftest/watched_run.hpp"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <optional>
#include <thread>
#include <utility>

#include "process/fd.hpp"
#include "process/text.hpp"

namespace selftest {
namespace {

using namespace std::chrono_literals;

// How often the drain looks for a stop request, and the watchdog for the end.
constexpr auto kDrainTick = 50ms;
constexpr auto kWatchTick = 20ms;

std::string seconds_text(WatchClock::duration duration) {
    return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(duration).count());
}

}  // namespace

WatchClock::duration WatchedOutput::arrival_of(std::size_t offset) const {
    const auto covering =
        std::find_if(stdout_arrivals.begin(), stdout_arrivals.end(),
                     [offset](const Arrival& arrival) { return offset < arrival.end; });
    return covering == stdout_arrivals.end() ? elapsed : covering->after;
}

struct WatchedRun::State {
    State(process::Child started, WatchClock::time_point spawned_at, WatchClock::duration limit)
        : child(std::move(started)), start(spawned_at), deadline(start + limit) {}

    // Reads both streams until both have ended or a stop is requested.
    void drain(process::Fd out, process::Fd err) {
        std::array<process::Fd*, 2> fds{&out, &err};
        std::array<std::string*, 2> sinks{&captured.stdout_bytes, &captured.stderr_bytes};
        std::array<char, std::size_t{64} * 1024> buffer;
        while (!stop_requested.load() && (out.valid() || err.valid())) {
            std::array<pollfd, 2> watched{};
            for (std::size_t i = 0; i < fds.size(); ++i)
                watched[i] = pollfd{fds[i]->valid() ? fds[i]->get() : -1, POLLIN, 0};
            const int ready = ::poll(watched.data(), watched.size(),
                                     static_cast<int>(kDrainTick / std::chrono::milliseconds(1)));
            if (ready < 0 && errno != EINTR) {
                drain_error = "cannot wait for the program's output";
                break;
            }
            for (std::size_t i = 0; i < fds.size(); ++i) {
                if (!fds[i]->valid() || watched[i].revents == 0) continue;
                const auto count = fds[i]->read_some(buffer.data(), buffer.size());
                if (!count) {
                    drain_error = count.error().message();
                    fds[i]->reset();
                } else if (count.value() == 0) {
                    fds[i]->reset();
                } else {
                    sinks[i]->append(buffer.data(), count.value());
                    if (i == 0)
                        captured.stdout_arrivals.push_back(
                            {captured.stdout_bytes.size(), WatchClock::now() - start});
                }
            }
        }
        streams_ended.store(true);
    }

    // Stops draining and waits for the drain to return.
    void stop_draining() {
        stop_requested.store(true);
        if (reader.joinable()) reader.join();
    }

    // Kills and reaps a program that is still running.
    void kill_if_running() {
        if (status) return;
        (void)child.kill();
        if (auto reaped = child.wait()) status = reaped.value();
    }

    process::Child child;
    const WatchClock::time_point start;
    const WatchClock::time_point deadline;
    std::optional<process::ExitStatus> status;
    // Written by the drain only; read once it has returned.
    WatchedOutput captured;
    std::string drain_error;
    std::atomic<bool> streams_ended{false};
    std::atomic<bool> stop_requested{false};
    std::thread reader;
};

WatchedRun::WatchedRun(std::unique_ptr<State> state) : state_(std::move(state)) {}
WatchedRun::WatchedRun(WatchedRun&&) noexcept = default;

WatchedRun::~WatchedRun() {
    if (!state_) return;
    state_->kill_if_running();
    state_->stop_draining();
}

process::Result<WatchedRun> WatchedRun::start(const process::Command& command,
                                              WatchClock::duration deadline) {
    // Taken before the spawn, so that no time the program has run is left out.
    const auto start = WatchClock::now();
    auto spawned = command.spawn();
    if (!spawned) return spawned.error();
    process::Child& child = spawned.value();
    auto out = child.take_stdout();
    auto err = child.take_stderr();
    if (!out || !err) return process::Error("the spawned program has no output pipes");
    auto state = std::make_unique<State>(std::move(child), start, deadline);
    State* raw = state.get();
    state->reader = std::thread([raw, out = std::move(*out), err = std::move(*err)]() mutable {
        raw->drain(std::move(out), std::move(err));
    });
    return WatchedRun(std::move(state));
}

int WatchedRun::pid() const { return state_->child.pid(); }

process::Result<WatchedOutput> WatchedRun::finish() {
    State& state = *state_;
    for (;;) {
        if (!state.status) {
            auto polled = state.child.try_wait();
            if (!polled) {
                state.kill_if_running();
                state.stop_draining();
                return polled.error();
            }
            state.status = polled.value();
        }
        if (state.status && state.streams_ended.load()) break;
        if (WatchClock::now() >= state.deadline) {
            state.kill_if_running();
            state.stop_draining();
            return process::Error(
                "the program hung: it was still running " +
                seconds_text(state.deadline - state.start) +
                " s after its start and was killed; its standard output so far:\n" +
                process::decode_utf8_lossy(state.captured.stdout_bytes) +
                "\n--- its standard error so far ---\n" +
                process::decode_utf8_lossy(state.captured.stderr_bytes));
        }
        std::this_thread::sleep_for(kWatchTick);
    }
    state.stop_draining();
    if (!state.drain_error.empty()) return process::Error(state.drain_error);
    WatchedOutput output = std::move(state.captured);
    output.status = *state.status;
    output.elapsed = WatchClock::now() - state.start;
    return output;
}

}  // namespace selftest
