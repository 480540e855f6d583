// Errors as values in the harness, the same type as in the process layer: a
// Result<T> holds either a value or an Error whose message() is what the user
// reads (after "error: " where the run is refused), and Result<Done> stands
// for an operation that yields nothing on success.
#pragma once

#include "process/result.hpp"

namespace harness {

using process::Done;
using process::Error;
using process::Result;

}  // namespace harness
