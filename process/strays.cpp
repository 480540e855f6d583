/*
 * Asks the kernel to hand orphaned descendants to this process, and sweeps them up later, by home
 * or all together. Collectors form a stack per thread: a thread-local pointer names the newest,
 * which remembers the one before. A sweep for a home reports what it ended, while the final sweep
 * returns its list to the caller.
 */
#include "process/strays.hpp"

#include <sys/prctl.h>

#include <algorithm>
#include <cerrno>

#include "process/detail/stray_reports.hpp"
#include "process/detail/stray_sweep.hpp"

namespace process {
namespace {

thread_local StrayCollector* collector_of_thread = nullptr;

// Whether the environment names `home` as the home of the process.
bool names_home(const std::vector<std::string>& environment, const std::string& home) {
    // Entries are compared whole, so for home /h the entry HOME=/h matches and HOME=/h/sub does
    // not; NST_HOME must name /h/.nst.
    const std::string nst = (std::filesystem::path(home) / ".nst").string();
    return std::ranges::any_of(environment, [&](const std::string& entry) {
        return entry == "HOME=" + home || entry == "USERPROFILE=" + home ||
               entry == "NST_HOME=" + nst;
    });
}

}  // namespace

base::Result<base::Done> adopt_orphans() {
    if (::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0) {
        // Saved first, because building the error may change errno.
        const int failure = errno;
        return base::Error("cannot adopt the processes that tools leave behind", failure);
    }
    detail::mark_adopting();
    return base::Done{};
}

StrayCollector::StrayCollector() noexcept : previous_(collector_of_thread) {
    collector_of_thread = this;
}

// Nested collectors must go in reverse order of creation, on their own thread, or the pointer
// would name a dead one.
StrayCollector::~StrayCollector() { collector_of_thread = previous_; }

StrayCollector* StrayCollector::of_this_thread() noexcept { return collector_of_thread; }

std::vector<StrayFinding> take_unclaimed_strays() { return detail::take_unclaimed_findings(); }

void end_strays_of_home(const std::filesystem::path& home) noexcept {
    std::vector<StrayProcess> ended = detail::end_adopted(&names_home, home.string());
    if (!ended.empty()) {
        detail::report_strays(StrayFinding{{}, std::move(ended), {}});
    }
}

std::vector<StrayProcess> end_all_adopted() noexcept { return detail::end_adopted(nullptr, {}); }

std::string describe(const StrayProcess& stray) {
    return "pid " + std::to_string(stray.pid) + ": " + stray.command;
}

std::string describe(const std::vector<StrayProcess>& strays) {
    std::string text;
    for (const StrayProcess& stray : strays) {
        text += (text.empty() ? "" : ", ") + describe(stray);
    }
    return text;
}

}  // namespace process
