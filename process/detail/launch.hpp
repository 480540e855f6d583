// Starting a program as a child process, wired to given descriptors.
#pragma once

#include <string>
#include <vector>

#include "base/result.hpp"

namespace process::detail {

struct LaunchRequest {
    const std::string& program;
    const std::vector<std::string>& arguments;    // without the program name
    const std::vector<std::string>& environment;  // complete, as "NAME=value"
    int stdin_fd = -1;                            // -1: the child shares ours
    int stdout_fd = -1;                           // -1: the child shares ours
    int stderr_fd = -1;                           // -1: the child shares ours
};

// Starts the program and returns its pid. A name containing '/' is executed
// as given; any other name is looked up in this process's PATH. The child
// starts with every signal at its default disposition and none blocked, as
// the leader of a process group of its own (see process/groups.hpp), with no
// descriptor but 0, 1 and 2, and it is killed when this program ends.
// Fails, with nothing left running, when the program cannot be executed.
base::Result<int> launch(const LaunchRequest& request);

}  // namespace process::detail
