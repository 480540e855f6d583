// The process groups of this program's children.
//
// Every child starts as the leader of a process group of its own, so that
// whatever it starts in turn can be ended together with it. A group is kept
// here from the start of its leader until the leader is reaped, whoever reaps
// it: the child's owner, or the background reaper of a released child. So a
// child that a failing test released while it still ran stays here, and can
// be ended at the end of a run or on an interrupt.
#pragma once

#include <chrono>
#include <cstddef>

#include "base/clock.hpp"

namespace process {

// Ends every live group: SIGTERM to each, then, once every leader has ended or
// `grace` has passed, SIGKILL to each (which also reaches members that
// outlived their leader or ignore SIGTERM). While it runs no leader is reaped,
// so no group id it signals can have passed to an unrelated process.
void end_all_groups(std::chrono::milliseconds grace);

// From now on every start of a child fails. For a run that is being abandoned,
// whose tests may still try to start tools.
void refuse_new_groups();

// Waits until the leader of every live group has been reaped, or until
// `deadline`; returns whether none is left.
bool wait_until_groups_reaped(base::RunClock::time_point deadline);

std::size_t live_group_count();

}  // namespace process
