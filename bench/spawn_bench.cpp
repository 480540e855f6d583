// Run to completion of /bin/true: what one short tool run costs through the
// process layer (three pipes, a clean signal state, the environment, the
// drain loop) against posix_spawn + waitpid and nothing else.
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/bare_spawn.hpp"
#include "bench/bench_main.hpp"
#include "bench/process_benchmarks.hpp"
#include "process/command.hpp"

namespace bench {
namespace {

const std::string trivial_program = "/bin/true";

void run_through_layer(benchmark::State& state) {
    for (auto _ : state) {
        process::Result<process::Output> output = process::Command(trivial_program).output();
        if (!output) {
            state.SkipWithError(output.error().message().c_str());
            break;
        }
        if (output.value().exit_code() != 0) {
            state.SkipWithError(
                (trivial_program + " ended with " + output.value().status.describe()).c_str());
            break;
        }
    }
}

void run_bare(benchmark::State& state) {
    const std::vector<std::string> argv{trivial_program};
    for (auto _ : state) {
        const BareRun run = bare_run(argv);
        if (!run.error.empty()) {
            state.SkipWithError(run.error.c_str());
            break;
        }
    }
}

}  // namespace

void register_spawn_benchmarks(bool smoke) {
    for (auto* registered :
         {benchmark::RegisterBenchmark("spawn_true/process_layer", run_through_layer),
          benchmark::RegisterBenchmark("spawn_true/bare_posix_spawn", run_bare)}) {
        once_if_smoke(registered->UseRealTime()->Unit(benchmark::kMicrosecond), smoke);
    }
}

}  // namespace bench
