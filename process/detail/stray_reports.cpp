#include "process/detail/stray_reports.hpp"

#include <mutex>
#include <utility>

namespace process::detail {
namespace {

// Findings made on threads without a collector.
struct Unclaimed {
    std::mutex mutex;
    std::vector<StrayFinding> findings;
};

Unclaimed& unclaimed() {
    // Never destroyed: a background reaper may still report while the program exits.
    static auto* const instance = new Unclaimed;
    return *instance;
}

}  // namespace

void report_strays(StrayFinding finding) noexcept {
    try {
        if (StrayCollector* collector = StrayCollector::of_this_thread()) {
            collector->add(std::move(finding));
            return;
        }
        Unclaimed& all = unclaimed();
        const std::lock_guard lock(all.mutex);
        all.findings.push_back(std::move(finding));
    } catch (...) {
        // Out of memory: the processes were ended all the same.
    }
}

std::vector<StrayFinding> take_unclaimed_findings() {
    Unclaimed& all = unclaimed();
    const std::lock_guard lock(all.mutex);
    return std::exchange(all.findings, {});
}

}  // namespace process::detail
