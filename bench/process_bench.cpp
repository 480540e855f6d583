// Benchmarks of the process layer: starting a trivial program, capturing a
// child's flood of output, and decoding captured text. Each is paired with a
// baseline that does the same work without the layer; the ratios are printed
// after the run, and how capture time grows with size in the table (BigO).
// `--smoke` runs every benchmark once.
#include "bench/bench_main.hpp"
#include "bench/process_benchmarks.hpp"

int main(int argc, char** argv) {
    const bench::Suite suite{
        [](bool smoke) {
            bench::register_spawn_benchmarks(smoke);
            bench::register_capture_benchmarks(smoke);
            bench::register_decode_benchmarks(smoke);
        },
        {
            {"spawn_true/process_layer", "spawn_true/bare_posix_spawn", 1.2,
             "spawn_true/alternating"},
            {"capture_both/process_layer", "capture_both/bare_poll_loop", 1.2,
             "capture_both/alternating"},
            {"utf8_valid/decode_lossy", "utf8_valid/copy", std::nullopt},
            {"utf8_invalid_sprinkled/decode_lossy", "utf8_invalid_sprinkled/copy", std::nullopt},
        }};
    return bench::run_benchmarks(argc, argv, suite);
}
