// Finding and ending strays (see process/strays.hpp): the sweeps the start
// and reap paths of this layer call, and the steps they share.
#pragma once

#include <string>
#include <vector>

#include "process/strays.hpp"

namespace process::detail {

// Whether adopt_orphans() took effect in this process.
bool adopting() noexcept;
void mark_adopting() noexcept;

// Right after a run to completion's tool was reaped: ends what is still in
// its process group `group`; empty when nothing is.
std::vector<StrayProcess> end_group_strays(int group) noexcept;

// Ends the processes that hold any of the pipes `inodes` and are this
// program's descendants or members of the run's process group `group`, and
// returns them.
std::vector<StrayProcess> end_pipe_holders(const std::vector<unsigned long>& inodes,
                                           int group) noexcept;

// Ends the adopted processes for which `tied` holds, given each one's
// environment, with everything they started; reaps what it can.
std::vector<StrayProcess> end_adopted(bool (*tied)(const std::vector<std::string>& environment,
                                                   const std::string& home),
                                      const std::string& home) noexcept;

}  // namespace process::detail
