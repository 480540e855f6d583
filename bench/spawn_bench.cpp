// Run to completion of /bin/true: what one short tool run costs through the
// process layer (three pipes, a clean signal state, the environment, the
// drain loop) against posix_spawn + waitpid and nothing else. Each side runs
// as a benchmark of its own, and both together in alternation.
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/bare_spawn.hpp"
#include "bench/bench_main.hpp"
#include "bench/paired.hpp"
#include "bench/process_benchmarks.hpp"
#include "process/command.hpp"

namespace bench {
namespace {

const std::string kTrivialProgram = "/bin/true";

std::string run_through_layer() {
    base::Result<process::Output> output = process::Command(kTrivialProgram).output();
    if (!output) {
        return output.error().message();
    }
    if (output.value().exit_code() != 0) {
        return kTrivialProgram + " ended with " + output.value().status.describe();
    }
    return {};
}

std::string run_bare() { return bare_run({kTrivialProgram}).error; }

void repeat(benchmark::State& state, const Attempt& attempt) {
    for ([[maybe_unused]] auto _ : state) {
        if (const std::string error = attempt(); !error.empty()) {
            state.SkipWithError(error.c_str());
            break;
        }
    }
}

}  // namespace

void register_spawn_benchmarks(bool smoke) {
    auto configure = [smoke](benchmark::internal::Benchmark* registered) {
        once_if_smoke(registered->UseRealTime()->Unit(benchmark::kMicrosecond), smoke);
    };
    configure(benchmark::RegisterBenchmark("spawn_true/process_layer", repeat, run_through_layer));
    configure(benchmark::RegisterBenchmark("spawn_true/bare_posix_spawn", repeat, run_bare));
    configure(
        benchmark::RegisterBenchmark("spawn_true/alternating", run_paired,
                                     PairedSides{"layer", run_through_layer, "bare", run_bare}));
}

}  // namespace bench
