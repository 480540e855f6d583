// How the program says no: one "error: <message>" line on standard error, and
// the failure status.
#pragma once

#include "base/result.hpp"
#include "harness/console/console_sink.hpp"

namespace harness {

// The exit status of a run in which a test failed, or that was refused.
inline constexpr int kFailureStatus = 101;

// Writes the error line; returns kFailureStatus.
int refuse(ConsoleSink& sink, const base::Error& error);

// The same for a report that could not be written: `error` is the errno of
// the failed write.
int output_failed(ConsoleSink& sink, int error);

}  // namespace harness
