// What /proc tells about processes: their parent, group and state, their
// children, command line, environment and the pipes they hold. Every reader
// takes a process that vanishes while it is read as gone, never as an error.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace process::detail {

struct ProcessEntry {
    int pid = -1;
    int parent = -1;
    int group = -1;
    char state = '?';      // 'R', 'S', 'D', 'Z' (ended, not yet reaped), ...
    bool exiting = false;  // it has begun to exit: its descriptors may be closed already

    // Ended, or on its way out.
    bool ended() const noexcept { return exiting || state == 'Z' || state == 'X'; }
};

// One process, as of now; empty when it is gone.
std::optional<ProcessEntry> process_entry(int pid);

// Every process that /proc shows now.
std::vector<ProcessEntry> all_processes();

// The children of every thread of process `pid`.
std::vector<int> children_of(int pid);

// The command line, its arguments joined by spaces; the bracketed name of the
// program when there is none (a kernel thread, a zombie). "?" when gone.
std::string command_of(int pid);

// The environment the process started with, as "NAME=value" entries; empty
// when it cannot be read.
std::vector<std::string> environment_of(int pid);

// Whether SIGKILL is pending for the process: it is on its way out.
bool being_killed(int pid);

// The inodes of the pipes that the process has open.
std::vector<unsigned long> pipes_held_by(int pid);

}  // namespace process::detail
