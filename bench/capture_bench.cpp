// Capture of a child that floods standard output and standard error at once
// (the helper child's "spew" in 64 KiB chunks, one to each stream in turn):
// the process layer against a bare poll + read loop doing the same reads into
// strings. Both streams carry the size in the name, so the bytes processed per
// iteration are twice that. Sizes grow fourfold from 1 MiB to 256 MiB; Google
// Benchmark fits how the time grows with the size (BigO, with its RMS), which
// shows whether the cost per byte stays flat (linear) or climbs with the size
// (repeated copying). At 64 MiB both sides also run in alternation.
#include <cstdint>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "base/fd.hpp"
#include "bench/bare_spawn.hpp"
#include "bench/bench_main.hpp"
#include "bench/paired.hpp"
#include "bench/process_benchmarks.hpp"
#include "process/command.hpp"

namespace bench {
namespace {

const std::string kHelperChild = HELPER_CHILD;
const std::string kSpewChunk = std::to_string(base::kChunkSize);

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

std::string capture_through_layer(std::int64_t bytes) {
    base::Result<process::Output> output =
        process::Command(kHelperChild).args({"spew", std::to_string(bytes), kSpewChunk}).output();
    if (!output) {
        return output.error().message();
    }
    if (output.value().exit_code() != 0) {
        return "the helper child ended with " + output.value().status.describe();
    }
    return check_sizes(output.value().stdout_bytes, output.value().stderr_bytes, bytes);
}

std::string capture_bare(std::int64_t bytes) {
    const BareRun run = bare_capture({kHelperChild, "spew", std::to_string(bytes), kSpewChunk});
    return run.error.empty() ? check_sizes(run.stdout_bytes, run.stderr_bytes, bytes) : run.error;
}

// One side: captures this many bytes per stream; an error message, empty when
// all went well.
using Side = std::string (*)(std::int64_t);

// Runs one side at the size in the benchmark's argument.
void capture(benchmark::State& state, Side side) {
    const std::int64_t bytes = state.range(0);
    for ([[maybe_unused]] auto _ : state) {
        if (const std::string error = side(bytes); !error.empty()) {
            state.SkipWithError(error.c_str());
            break;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 2 * bytes);
    // In mebibytes, so that the fitted coefficient (in the benchmark's
    // milliseconds per N) shows as a readable number.
    state.SetComplexityN(2 * bytes / kMebibyte);
}

void capture_alternating(benchmark::State& state) {
    const std::int64_t bytes = state.range(0);
    run_paired(state, PairedSides{"layer", [bytes] { return capture_through_layer(bytes); }, "bare",
                                  [bytes] { return capture_bare(bytes); }});
    // Each iteration captures both streams twice, once per side.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 4 * bytes);
}

}  // namespace

void register_capture_benchmarks(bool smoke) {
    const std::int64_t largest = (smoke ? 4 : 256) * kMebibyte;
    auto configure_sizes = [&](benchmark::internal::Benchmark* registered, Side side) {
        once_if_smoke(registered->RangeMultiplier(4)
                          ->Range(kMebibyte, largest)
                          ->UseRealTime()
                          ->Unit(benchmark::kMillisecond),
                      smoke);
        // Benchmark 1.7.1 crashes when it fits a family none of whose runs
        // succeeded. A side that cannot capture even its smallest size (a
        // missing helper child, a broken layer) is therefore not fitted: its
        // failed runs are reported like any other.
        if (side(kMebibyte).empty()) {
            registered->Complexity(benchmark::oAuto);
        }
    };
    configure_sizes(
        benchmark::RegisterBenchmark("capture_both/process_layer", capture, capture_through_layer),
        capture_through_layer);
    configure_sizes(
        benchmark::RegisterBenchmark("capture_both/bare_poll_loop", capture, capture_bare),
        capture_bare);
    // An even count, so that each side goes first equally often.
    once_if_smoke(benchmark::RegisterBenchmark("capture_both/alternating", capture_alternating)
                      ->Arg((smoke ? 1 : 64) * kMebibyte)
                      ->Iterations(4)
                      ->UseRealTime()
                      ->Unit(benchmark::kMillisecond),
                  smoke);
}

}  // namespace bench
