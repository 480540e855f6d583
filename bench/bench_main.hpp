// The shared entry point of the benchmark programs. Besides Google
// Benchmark's own options it takes --smoke: every benchmark then runs exactly
// once (the programs may also pick smaller inputs), so that the project's
// tests can show quickly that each one still runs and checks its results.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "bench/summary_reporter.hpp"

namespace bench {

// Removes every "--smoke" from the command line; whether there was one.
bool take_smoke_flag(int& argc, char** argv);

struct Suite {
    // Registers the program's benchmarks; `smoke` asks for one iteration each.
    std::function<void(bool smoke)> register_all;
    // Printed after the run, for the pairs that ran.
    std::vector<Comparison> comparisons;
};

// Makes `benchmark` run exactly once, without repetitions, when `smoke` is set.
benchmark::internal::Benchmark* once_if_smoke(benchmark::internal::Benchmark* benchmark,
                                              bool smoke);

// Registers the suite, runs what the command line selects, reports through
// Google Benchmark's console (or, with --benchmark_format=json, JSON) output
// and then prints the comparisons. Returns 0, or 1 when a run ended with an
// error (a benchmark whose check failed), 2 on a bad command line.
int run_benchmarks(int argc, char** argv, const Suite& suite);

}  // namespace bench
