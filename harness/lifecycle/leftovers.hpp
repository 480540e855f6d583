// Ending what a run's tests leave behind: tool processes still running (a
// poller that a failed test released, say) and sandboxes that could not be
// removed. Only a run that owns its process does this.
#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace harness {

// After a run: ends every tool process still running, with its process
// group (SIGTERM, then SIGKILL after `grace`), waits until each is reaped,
// and tries once more to remove sandboxes whose removal failed. Returns the
// lines that name each sandbox still there, with the reason, for standard
// error.
std::string end_leftovers(std::chrono::milliseconds grace);

// For a run that is cut short while its tests may still run: from now on no
// tool process or sandbox can be created; every tool process is ended, then
// `keep_first` (when given) may keep what it needs of the sandboxes, and
// every sandbox is removed. Returns the lines `keep_first` returned and those
// for sandboxes still there.
std::string abandon_leftovers(std::chrono::milliseconds grace,
                              const std::function<std::string()>& keep_first = nullptr);

}  // namespace harness
