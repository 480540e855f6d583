// Where a run writes besides the console: the --logfile record, the
// --keep-failed folder and the --timeline files. Checked together before any
// of them is made, so that a run refused for one of them changes none.
#pragma once

#include <span>

#include "base/result.hpp"
#include "harness/cli/options.hpp"
#include "harness/test_desc.hpp"

namespace harness {

// The first destination that the run could not write, in the order log file,
// keep folder, timeline, with the error its opening would give; nothing is
// made, opened for writing or removed.
base::Result<base::Done> check_destinations(const Options& options,
                                            std::span<const TestDesc* const> selected);

}  // namespace harness
