// A benchmark that runs two ways of doing the same work in alternation and
// times each call on its own. On a shared machine whose load drifts, two
// benchmarks run one after the other can see different loads; calls that
// alternate see the same, so their ratio is the fairer figure.
#pragma once

#include <functional>
#include <string>

#include <benchmark/benchmark.h>

namespace bench {

// One call of a side; returns an error message, empty when all went well.
using Attempt = std::function<std::string()>;

struct PairedSides {
    std::string subject_name;  // counter prefix, e.g. "layer"
    Attempt subject;
    std::string baseline_name;  // e.g. "bare"
    Attempt baseline;
};

// Each iteration calls both sides once, in turn first. Reports as counters the
// median time of one call of each side, in milliseconds (<name>_ms), and
// "ratio", the subject's median over the baseline's. A failed call ends the
// benchmark with its error.
void run_paired(benchmark::State& state, const PairedSides& sides);

}  // namespace bench
