#include "harness/destinations.hpp"

#include <filesystem>

#include "harness/keep/kept_folders.hpp"
#include "harness/report/log_report.hpp"
#include "harness/timeline/timeline_report.hpp"

namespace harness {

base::Result<base::Done> check_destinations(const Options& options,
                                            std::span<const TestDesc* const> selected) {
    if (options.logfile) {
        if (auto usable = LogReport::check(*options.logfile); !usable) {
            return usable;
        }
    }
    if (options.keep_failed) {
        if (auto usable = check_keep_dir(*options.keep_failed, selected); !usable) {
            return usable;
        }
    }
    if (options.timeline) {
        if (auto usable = TimelineReport::check(*options.timeline); !usable) {
            return usable;
        }
    }
    return base::Done{};
}

}  // namespace harness
