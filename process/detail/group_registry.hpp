// The registry behind process/groups.hpp: the live process groups, the
// leaders being reaped, and the lock that orders a child's start before the
// reaping of adopted children. The start and reap paths of this layer use it
// through the functions below.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <set>
#include <vector>

#include "base/clock.hpp"

namespace process::detail {

class GroupRegistry {
public:
    bool admit(int leader);
    void retire(int leader);
    void forget(int leader);
    bool started_here(int pid);
    std::unique_lock<std::mutex> hold_starts();
    void refuse();
    std::size_t count();
    bool wait_until_empty(base::RunClock::time_point deadline);
    void end_all(std::chrono::milliseconds grace);

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::condition_variable ending_done_;
    std::set<int> leaders_;
    // Leaders that have left the registry and are being reaped by their owner.
    std::set<int> reaping_;
    // Held from a child's start until its group is admitted, and by whoever
    // reaps the children this process adopted: a child that is neither
    // admitted nor being reaped is then surely an adopted one.
    std::mutex starting_;
    bool ending_ = false;
    bool refusing_ = false;
};

// The one registry of this process.
GroupRegistry& group_registry();

// Records the group of a child that has just started; false when starts are
// refused, and the caller must then end and reap the child itself.
bool admit_group(int leader);

// The group's leader has ended and is about to be reaped: the group leaves the
// registry. Waits while end_all_groups runs.
void retire_group(int leader);
// The retired leader has been reaped.
void forget_group(int leader);

// Whether `pid` is a child this layer started and has not reaped yet.
bool started_here(int pid);

// Held from the start of a child until admit_group, and by whoever reaps
// adopted children, so that a child of this process that started_here() does
// not know is surely an adopted one.
std::unique_lock<std::mutex> hold_starts();

}  // namespace process::detail
