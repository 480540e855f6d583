/*
 * Works out the concurrency of a repeated run from the processor count and the descriptor limit.
 */
#include "harness/cli/repeat_concurrency.hpp"

#include <algorithm>

namespace harness {

std::size_t repeat_concurrency(std::size_t processors,
                               std::optional<std::size_t> descriptor_limit) {
    const std::size_t floor = std::max<std::size_t>(processors, 1);
    std::size_t wanted = floor * kRunsPerProcessor;
    if (descriptor_limit) {
        // The subtraction is unsigned: a limit of 64 or less must give 0 here, not wrap around to
        // a huge room.
        const std::size_t room =
            *descriptor_limit > kDescriptorsKept ? *descriptor_limit - kDescriptorsKept : 0;
        wanted = std::min(wanted, room / kDescriptorsPerRun);
    }
    return std::max(wanted, floor);
}

}  // namespace harness
