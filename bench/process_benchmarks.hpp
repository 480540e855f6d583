// The benchmark families of process_bench, one registration function per concern.
#pragma once

#include <cstdint>

namespace bench {

inline constexpr std::int64_t kMebibyte = std::int64_t{1024} * 1024;

// A trivial program run to completion: the process layer against a bare
// posix_spawn + waitpid loop.
void register_spawn_benchmarks(bool smoke);

// A child flooding both output streams: the process layer's capture against a
// bare poll + read loop, over sizes that show how the cost grows.
void register_capture_benchmarks(bool smoke);

// Lossy UTF-8 decoding of captured text against a plain copy of the bytes.
void register_decode_benchmarks(bool smoke);

}  // namespace bench
