#include "harness/lifecycle/leftovers.hpp"

#include <vector>

#include "base/clock.hpp"
#include "process/groups.hpp"
#include "process/temp_dir.hpp"

namespace harness {
namespace {

// Reaping after SIGKILL is quick; a process that cannot even be killed (stuck
// in the kernel) must not hang the program.
constexpr std::chrono::seconds kReapLimit{5};

std::string describe(const std::vector<process::Leftover>& leftovers) {
    std::string lines;
    for (const process::Leftover& leftover : leftovers) {
        lines += "warning: cannot remove the sandbox '" + leftover.path.string() +
                 "': " + leftover.reason + "\n";
    }
    return lines;
}

}  // namespace

std::string end_leftovers(std::chrono::milliseconds grace) {
    process::end_all_groups(grace);
    process::wait_until_groups_reaped(base::RunClock::now() + kReapLimit);
    return describe(process::retry_failed_temp_dir_removals());
}

std::string abandon_leftovers(std::chrono::milliseconds grace,
                              const std::function<std::string()>& keep_first) {
    process::refuse_new_groups();
    process::end_all_groups(grace);
    std::string kept = keep_first ? keep_first() : std::string();
    return kept + describe(process::remove_all_temp_dirs());
}

}  // namespace harness
