#include "harness/lifecycle/leftovers.hpp"

#include <vector>

#include "base/clock.hpp"
#include "process/groups.hpp"
#include "process/strays.hpp"
#include "process/temp_dir.hpp"

namespace harness {
namespace {

// Reaping after SIGKILL is quick; a process that cannot even be killed (stuck
// in the kernel) must not hang the program.
constexpr std::chrono::seconds kReapLimit{5};

// The processes found left running that no test took: found by a tool run
// on a thread of no test, or adopted and tied to no test's home.
std::string describe_strays(const std::vector<process::StrayProcess>& adopted) {
    std::string lines;
    for (const process::StrayFinding& finding : process::take_unclaimed_strays()) {
        for (const process::StrayProcess& stray : finding.processes) {
            lines += "warning: " +
                     (finding.tool_run.empty() ? std::string("a tool run")
                                               : "the tool run '" + finding.tool_run + "'") +
                     " left a process running (" + process::describe(stray) + "); it was ended\n";
        }
    }
    for (const process::StrayProcess& stray : adopted) {
        lines += "warning: the run left a process running (" + process::describe(stray) +
                 "); it was ended\n";
    }
    return lines;
}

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
    // A process that left its group outlives the group's end: adopted, it
    // is ended here, once every group has gone.
    std::string lines = describe_strays(process::end_all_adopted());
    return lines + describe(process::retry_failed_temp_dir_removals());
}

std::string abandon_leftovers(std::chrono::milliseconds grace,
                              const std::function<std::string()>& keep_first) {
    process::refuse_new_groups();
    process::end_all_groups(grace);
    std::string strays = describe_strays(process::end_all_adopted());
    std::string kept = keep_first ? keep_first() : std::string();
    return strays + kept + describe(process::remove_all_temp_dirs());
}

}  // namespace harness
