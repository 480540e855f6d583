// Capture of a child that floods standard output and standard error at once
// (bench_flood): the process layer against a bare poll + read loop doing the
// same reads into strings. Both streams carry the size in the name, so the
// bytes processed per iteration are twice that. Sizes grow fourfold from 1 MiB
// to 256 MiB; the growth printed after the run shows whether the cost per byte
// stays flat (linear) or climbs with the size (repeated copying). Google
// Benchmark's own Complexity() fit is not used: it crashes when every run of a
// family failed, and a failed check must end in a report, not a crash.
#include <cstdint>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/bare_spawn.hpp"
#include "bench/bench_main.hpp"
#include "bench/process_benchmarks.hpp"
#include "process/command.hpp"

namespace bench {
namespace {

constexpr std::int64_t mebibyte = 1024 * 1024;
const std::string flood_program = BENCH_FLOOD_PATH;

// Empty when both streams carried exactly `bytes`.
std::string check_sizes(const std::string& out, const std::string& err, std::int64_t bytes) {
    const auto expected = static_cast<std::size_t>(bytes);
    if (out.size() == expected && err.size() == expected) {
        return {};
    }
    return "captured " + std::to_string(out.size()) + " bytes of standard output and " +
           std::to_string(err.size()) + " of standard error, expected " + std::to_string(expected) +
           " each";
}

void record_size(benchmark::State& state, std::int64_t bytes) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 2 * bytes);
}

void capture_through_layer(benchmark::State& state) {
    const std::int64_t bytes = state.range(0);
    for (auto _ : state) {
        process::Result<process::Output> output =
            process::Command(flood_program).arg(std::to_string(bytes)).output();
        if (!output) {
            state.SkipWithError(output.error().message().c_str());
            break;
        }
        if (output.value().exit_code() != 0) {
            state.SkipWithError(
                ("bench_flood ended with " + output.value().status.describe()).c_str());
            break;
        }
        const std::string wrong =
            check_sizes(output.value().stdout_bytes, output.value().stderr_bytes, bytes);
        if (!wrong.empty()) {
            state.SkipWithError(wrong.c_str());
            break;
        }
    }
    record_size(state, bytes);
}

void capture_bare(benchmark::State& state) {
    const std::int64_t bytes = state.range(0);
    for (auto _ : state) {
        const BareRun run = bare_capture({flood_program, std::to_string(bytes)});
        const std::string wrong =
            run.error.empty() ? check_sizes(run.stdout_bytes, run.stderr_bytes, bytes) : run.error;
        if (!wrong.empty()) {
            state.SkipWithError(wrong.c_str());
            break;
        }
    }
    record_size(state, bytes);
}

}  // namespace

void register_capture_benchmarks(bool smoke) {
    const std::int64_t largest = (smoke ? 4 : 256) * mebibyte;
    for (auto* registered :
         {benchmark::RegisterBenchmark("capture_both/process_layer", capture_through_layer),
          benchmark::RegisterBenchmark("capture_both/bare_poll_loop", capture_bare)}) {
        registered->RangeMultiplier(4)
            ->Range(mebibyte, largest)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
        once_if_smoke(registered, smoke);
    }
}

}  // namespace bench
