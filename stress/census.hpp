// A snapshot of what this process holds that outlives a run: its open file
// descriptors and its child processes, whether alive or zombies. Comparing a
// snapshot taken after a run with one taken before names what the run leaked.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "test_support/proc_readers.hpp"

namespace stress {

using test_support::ChildProcess;
using test_support::OpenDescriptor;

struct Census {
    std::vector<OpenDescriptor> descriptors;  // by number
    std::vector<ChildProcess> children;       // by pid
};

// This process's open descriptors and its children, as /proc shows them.
Census take_census();

// What `after` holds that `before` did not: descriptors that were not open
// before (or now name something else) and children that were not there
// before, one per line. Empty when nothing leaked.
std::string leaks_since(const Census& before, const Census& after);

// Takes censuses until nothing has leaked since `before`, or `patience` has
// passed; returns the leaks of the last one (empty: none). The wait lets
// background reapers and detached readers finish their work.
std::string leaks_after_settling(const Census& before, std::chrono::milliseconds patience);

}  // namespace stress
