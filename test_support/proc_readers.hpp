// What /proc shows of this process and of others: the descriptors this
// process holds, whether a process still exists and in which state, which
// processes are this one's children, and which carry a tag in their
// environment.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace test_support {

struct OpenDescriptor {
    int number = -1;
    std::string target;  // what /proc/self/fd/N links to, e.g. "pipe:[1234]"
};

// Every descriptor this process holds, by number; the one that lists them is
// left out.
std::vector<OpenDescriptor> open_descriptors();

// How many descriptors this process holds; the one that counts them is left
// out.
std::size_t open_descriptor_count();

struct ProcessStat {
    char state = '?';  // 'R', 'S', 'D', 'Z' (zombie: ended, not yet reaped), ...
    int parent = -1;
};

// What /proc/PID/stat says of `pid`; nothing once the process is gone.
std::optional<ProcessStat> process_stat(int pid);

// The state letter of a process; nothing once it is gone.
std::optional<char> process_state(int pid);

struct ChildProcess {
    int pid = -1;
    char state = '?';
};

// This process's children, running or zombies, by pid.
std::vector<ChildProcess> child_processes();

// The processes whose environment holds `entry` ("NAME=value") and that have
// not ended, as "pid: command line" with spaces between the arguments: what a
// run that set a tag in its environment left running. A zombie has ended (its
// environment can no longer be read) and is not listed.
std::vector<std::string> processes_with_environment(const std::string& entry);

}  // namespace test_support
