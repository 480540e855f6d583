// How fast a waiting `rook poll` wakes: in a private home, a poller waits on
// an empty inbox; the clock runs from the end of a `rook send` run (the send
// process has exited) to the poller's exit. Reported per repetition as the
// mean in manual time, with the median and the 90th percentile of the rounds
// as counters, and median/spread over the repetitions as aggregates.
// `--smoke` runs one round.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <benchmark/benchmark.h>

#include "base/shared_text.hpp"
#include "bench/bench_main.hpp"
#include "fixtures/sandbox.hpp"
#include "process/background_reader.hpp"
#include "process/command.hpp"
#include "process/temp_dir.hpp"

namespace {

using Clock = std::chrono::steady_clock;

const std::string kRookPath = ROOK_TOOL_PATH;

process::Command rook(const std::filesystem::path& home, std::initializer_list<std::string> args) {
    process::Command command = fixtures::make_rook_command(kRookPath, home);
    command.env_remove("ROOK_SESSION_ID").args(args);
    return command;
}

double quantile(std::vector<double> values, double q) {
    std::sort(values.begin(), values.end());
    auto index = static_cast<std::size_t>(std::lround(q * static_cast<double>(values.size() - 1)));
    return values[index];
}

void BM_WakeLatency(benchmark::State& state) {
    auto home = process::TempDir::create();
    if (!home.ok()) {
        state.SkipWithError(home.error().message().c_str());
        return;
    }
    const std::filesystem::path& path = home.value().path();
    std::vector<double> wake_ms;
    std::vector<double> send_and_wake_ms;

    for ([[maybe_unused]] auto _ : state) {
        auto poller = rook(path, {"poll", "bench", "--setup"}).spawn();
        if (!poller.ok()) {
            state.SkipWithError(poller.error().message().c_str());
            return;
        }
        // Standard error is read until the poller ends, so that it never
        // stalls on it; the clock starts once it says that it waits.
        auto err = poller.value().take_stderr();
        auto said = std::make_shared<base::SharedText>();
        std::optional<process::BackgroundReader> err_reader;
        if (err) {
            err_reader.emplace(process::collect(std::move(*err), said));
        }
        if (!said->wait_until(
                [](std::string_view text) {
                    return text.find("WAITING:") != std::string_view::npos;
                },
                std::chrono::seconds(10))) {
            (void)poller.value().kill();
            state.SkipWithError("the poller never reported WAITING");
            return;
        }

        auto send_start = Clock::now();
        auto send = rook(path, {"send", "bench", "benchclient"}).stdin_bytes("ping\n").output();
        auto send_end = Clock::now();
        auto status = poller.value().wait();
        auto woken = Clock::now();
        if (!send.ok() || send.value().exit_code() != 0 || !status.ok() ||
            !status.value().success()) {
            state.SkipWithError("send or poll failed");
            return;
        }

        std::chrono::duration<double> wake = woken - send_end;
        state.SetIterationTime(wake.count());
        wake_ms.push_back(wake.count() * 1e3);
        send_and_wake_ms.push_back(
            std::chrono::duration<double, std::milli>(woken - send_start).count());
    }

    if (!wake_ms.empty()) {
        state.counters["wake_p50_ms"] = quantile(wake_ms, 0.5);
        state.counters["wake_p90_ms"] = quantile(wake_ms, 0.9);
        state.counters["wake_max_ms"] = *std::max_element(wake_ms.begin(), wake_ms.end());
        state.counters["send_and_wake_p50_ms"] = quantile(send_and_wake_ms, 0.5);
    }
}

double minimum(const std::vector<double>& values) {
    return *std::min_element(values.begin(), values.end());
}

double maximum(const std::vector<double>& values) {
    return *std::max_element(values.begin(), values.end());
}

void register_wake_latency(bool smoke) {
    auto* registered = benchmark::RegisterBenchmark("BM_WakeLatency", BM_WakeLatency)
                           ->UseManualTime()
                           ->Unit(benchmark::kMillisecond)
                           ->Iterations(40)
                           ->Repetitions(5)
                           ->ComputeStatistics("min", minimum)
                           ->ComputeStatistics("max", maximum);
    bench::once_if_smoke(registered, smoke);
}

}  // namespace

int main(int argc, char** argv) {
    return bench::run_benchmarks(argc, argv, bench::Suite{register_wake_latency, {}});
}
