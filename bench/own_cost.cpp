// What the program itself spends on the processor, apart from the tool it
// starts. Processor time is read with getrusage: RUSAGE_SELF is this process,
// all of its threads (the caller, the launcher thread, the readers), and
// RUSAGE_CHILDREN the tools it has reaped.
//
// - tool_run_cost/alternating: one `rook list` run to completion in a home of
//   its own, through the process layer and through bare posix_spawn + poll +
//   waitpid, calls taking turns; the medians of each side's own and the tool's
//   processor time per call, in microseconds.
// - test_cost/<name>: one scenario test run as the harness runs it (its entry
//   called on this thread); this program's own processor time and the tool's
//   per test, in milliseconds.
//
// `--smoke` runs one call of each side and two short scenario tests once.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/bare_spawn.hpp"
#include "bench/bench_main.hpp"
#include "fixtures/sandbox.hpp"
#include "harness/core/failure.hpp"
#include "process/command.hpp"
#include "process/temp_dir.hpp"
#include "runner/registry.hpp"

namespace {

using Clock = std::chrono::steady_clock;

const std::string kRookPath = ROOK_TOOL_PATH;

// Processor time so far, user and system together, in microseconds.
struct CpuSoFar {
    double own_us = 0;
    double tools_us = 0;
};

double microseconds(const timeval& time) {
    return static_cast<double>(time.tv_sec) * 1e6 + static_cast<double>(time.tv_usec);
}

double used_us(int who) {
    rusage usage{};
    (void)::getrusage(who, &usage);
    return microseconds(usage.ru_utime) + microseconds(usage.ru_stime);
}

CpuSoFar cpu_so_far() { return {used_us(RUSAGE_SELF), used_us(RUSAGE_CHILDREN)}; }

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// The processor time that each call of one side took.
struct SideCosts {
    std::vector<double> own_us;
    std::vector<double> tools_us;
    std::vector<double> wall_us;
};

// Runs `call` and adds what it cost to `costs`; the call's error, if any.
template <typename Call>
std::string measured(SideCosts& costs, const Call& call) {
    const CpuSoFar before = cpu_so_far();
    const Clock::time_point start = Clock::now();
    std::string error = call();
    const Clock::time_point end = Clock::now();
    const CpuSoFar after = cpu_so_far();
    costs.own_us.push_back(after.own_us - before.own_us);
    costs.tools_us.push_back(after.tools_us - before.tools_us);
    costs.wall_us.push_back(std::chrono::duration<double, std::micro>(end - start).count());
    return error;
}

process::Command rook_list(const std::filesystem::path& home) {
    process::Command command = fixtures::make_rook_command(kRookPath, home);
    command.arg("list");
    return command;
}

std::string list_through_layer(const process::Command& command) {
    base::Result<process::Output> output = command.output();
    if (!output) {
        return output.error().message();
    }
    if (output.value().exit_code() != 0) {
        return "rook list ended with " + output.value().status.describe();
    }
    return {};
}

void BM_ToolRunCost(benchmark::State& state) {
    auto home = process::TempDir::create();
    if (!home.ok()) {
        state.SkipWithError(home.error().message().c_str());
        return;
    }
    const process::Command command = rook_list(home.value().path());
    std::vector<std::string> argv{kRookPath};
    argv.insert(argv.end(), command.arguments().begin(), command.arguments().end());
    const std::vector<std::string> environment = command.child_environment();

    SideCosts layer;
    SideCosts bare;
    bool layer_first = true;
    for ([[maybe_unused]] auto _ : state) {
        auto through_layer = [&] {
            return measured(layer, [&] { return list_through_layer(command); });
        };
        auto through_bare = [&] {
            return measured(bare, [&] { return bench::bare_capture(argv, &environment).error; });
        };
        // Taking turns at going first cancels what one call leaves the other.
        std::string error = layer_first ? through_layer() : through_bare();
        if (error.empty()) {
            error = layer_first ? through_bare() : through_layer();
        }
        if (!error.empty()) {
            state.SkipWithError(error.c_str());
            return;
        }
        layer_first = !layer_first;
    }
    state.counters["layer_own_us"] = median(layer.own_us);
    state.counters["bare_own_us"] = median(bare.own_us);
    state.counters["layer_tool_us"] = median(layer.tools_us);
    state.counters["bare_tool_us"] = median(bare.tools_us);
    state.counters["layer_wall_us"] = median(layer.wall_us);
    state.counters["bare_wall_us"] = median(bare.wall_us);
    const double bare_own = median(bare.own_us);
    state.counters["own_ratio"] = bare_own > 0 ? median(layer.own_us) / bare_own : 0;
}

// Runs a scenario test's entry as the harness does, on this thread; its
// failure message, empty when it passed.
std::string run_scenario(const harness::TestDesc& test) {
    try {
        test.entry();
    } catch (const harness::TestFailure& failure) {
        return std::string(test.name) + " failed: " + failure.message();
    } catch (const std::exception& error) {
        return std::string(test.name) + " failed: " + error.what();
    }
    return {};
}

void BM_TestCost(benchmark::State& state, const harness::TestDesc* test) {
    SideCosts costs;
    for ([[maybe_unused]] auto _ : state) {
        if (const std::string error = measured(costs, [&] { return run_scenario(*test); });
            !error.empty()) {
            state.SkipWithError(error.c_str());
            return;
        }
    }
    state.counters["own_ms"] = median(costs.own_us) / 1000;
    state.counters["tool_ms"] = median(costs.tools_us) / 1000;
    state.counters["wall_ms"] = median(costs.wall_us) / 1000;
}

// The two short tests that a smoke run measures: one tool run, and a test of
// several tool runs with standard input.
bool in_smoke_set(std::string_view name) {
    return name == "native_list_empty" || name == "native_deliver";
}

void register_all(bool smoke) {
    bench::once_if_smoke(benchmark::RegisterBenchmark("tool_run_cost/alternating", BM_ToolRunCost)
                             ->UseRealTime()
                             ->Unit(benchmark::kMicrosecond),
                         smoke);
    for (const harness::TestDesc& test : runner::registry()) {
        if (smoke && !in_smoke_set(test.name)) {
            continue;
        }
        auto* registered = benchmark::RegisterBenchmark(
                               ("test_cost/" + std::string(test.name)).c_str(), BM_TestCost, &test)
                               ->UseRealTime()
                               ->Unit(benchmark::kMillisecond);
        // Five runs of each test: the deferred-send test alone sleeps 2 s a run.
        bench::once_if_smoke(smoke ? registered : registered->Iterations(5), smoke);
    }
}

}  // namespace

int main(int argc, char** argv) {
    return bench::run_benchmarks(argc, argv, bench::Suite{register_all, {}});
}
