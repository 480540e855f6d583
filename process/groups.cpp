/*
 * Offers the group operations as free functions by forwarding each to the registry in
 * process::detail, and keeps no state of its own.
 */
#include "process/groups.hpp"

#include "process/detail/group_registry.hpp"

namespace process {

void end_all_groups(std::chrono::milliseconds grace) { detail::group_registry().end_all(grace); }

void refuse_new_groups() { detail::group_registry().refuse(); }

bool wait_until_groups_reaped(base::RunClock::time_point deadline) {
    return detail::group_registry().wait_until_empty(deadline);
}

std::size_t live_group_count() { return detail::group_registry().count(); }

}  // namespace process
