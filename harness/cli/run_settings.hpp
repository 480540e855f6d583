// The settings of a test run that come from the options together with the
// environment and the machine: concurrency, output capture and colour.
#pragma once

#include <cstddef>
#include <string_view>

#include "base/result.hpp"
#include "harness/cli/options.hpp"
#include "harness/console/console.hpp"

namespace harness {

// The default thread count, used when --test-threads is absent.
inline constexpr std::string_view kTestThreadsVariable = "NATIVE_ROOK_TEST_THREADS";
// Output capture is off when this is set to anything but "0".
inline constexpr std::string_view kNoCaptureVariable = "NATIVE_ROOK_NOCAPTURE";

struct RunSettings {
    std::size_t concurrency = 1;
    bool capture = true;
    bool color = false;
};

// Concurrency: --test-threads, else the environment's default (which must be
// a positive integer), else the processors available to the process, else 1;
// with --repeat, in place of that last default, several runs per processor
// (repeat_concurrency.hpp).
// The error (printed after "error: ") names a setting of the environment that
// cannot be used.
base::Result<RunSettings> resolve_run_settings(const Options& options, const Console& console);

}  // namespace harness
