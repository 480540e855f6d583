// How many runs of a repeated selection may be in flight when neither
// --test-threads nor the environment says so. A run of a scenario mostly
// waits (on its fixed pauses, on a poller, on the tool) and spends only a few
// percent of its wall time on a processor, so one run per processor leaves
// the machine idle; a repeated run starts several runs per processor instead.
#pragma once

#include <cstddef>
#include <optional>

namespace harness {

// Runs in flight per processor. A suite run spends about 140 ms of processor
// time (the tool's included) over about 2.8 s of its tests' wall time, some
// 5 %: about 20 waiting runs keep one processor busy. 16 keeps the
// processors nearly full while leaving the pollers room to wake at once.
inline constexpr std::size_t kRunsPerProcessor = 16;

// Descriptors one run in flight may hold at its peak: a poller's pipe and
// exit handle, a run to completion's three pipes and exit handle, the ends
// that a start holds for a moment, a reader's stop signal; with room to spare.
inline constexpr std::size_t kDescriptorsPerRun = 16;
// Descriptors the program keeps for itself: its report files, the log and
// timeline, the standard streams.
inline constexpr std::size_t kDescriptorsKept = 64;

// `processors` times kRunsPerProcessor, but no more than the descriptor limit
// (the soft RLIMIT_NOFILE, empty when unlimited or unknown) can hold, and
// never fewer than `processors`, the count of a run without --repeat.
std::size_t repeat_concurrency(std::size_t processors, std::optional<std::size_t> descriptor_limit);

}  // namespace harness
