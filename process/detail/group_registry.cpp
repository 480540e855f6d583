#include "process/detail/group_registry.hpp"

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>

#include "base/fd.hpp"
#include "base/retry.hpp"

namespace process::detail {
namespace {

// Waits until every leader has ended (ended, not reaped: a zombie counts) or
// the deadline has passed. A leader whose pidfd cannot be opened is not
// waited for; it gets SIGKILL with the rest.
void wait_for_leaders(const std::vector<int>& leaders, base::RunClock::time_point deadline) {
    std::vector<base::Fd> handles;
    std::vector<pollfd> watched;
    for (const int leader : leaders) {
        const long fd = ::syscall(SYS_pidfd_open, leader, 0);
        if (fd >= 0) {
            handles.emplace_back(static_cast<int>(fd));
            watched.push_back(pollfd{static_cast<int>(fd), POLLIN, 0});
        }
    }
    while (!watched.empty()) {
        const int ready = base::retry_on_eintr([&] {
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(deadline - base::RunClock::now())
                    .count();
            return ::poll(watched.data(), watched.size(),
                          static_cast<int>(std::max<long long>(left, 0)));
        });
        if (ready <= 0) {
            return;  // the grace is over, or the leaders cannot be watched
        }
        std::erase_if(watched, [](const pollfd& entry) { return entry.revents != 0; });
    }
}

}  // namespace

bool GroupRegistry::admit(int leader) {
    const std::lock_guard lock(mutex_);
    if (refusing_) {
        return false;
    }
    leaders_.insert(leader);
    return true;
}

void GroupRegistry::retire(int leader) {
    std::unique_lock lock(mutex_);
    ending_done_.wait(lock, [&] { return !ending_; });
    leaders_.erase(leader);
    reaping_.insert(leader);
    changed_.notify_all();
}

void GroupRegistry::forget(int leader) {
    const std::lock_guard lock(mutex_);
    reaping_.erase(leader);
}

bool GroupRegistry::started_here(int pid) {
    const std::lock_guard lock(mutex_);
    return leaders_.contains(pid) || reaping_.contains(pid);
}

std::unique_lock<std::mutex> GroupRegistry::hold_starts() { return std::unique_lock(starting_); }

void GroupRegistry::refuse() {
    const std::lock_guard lock(mutex_);
    refusing_ = true;
}

std::size_t GroupRegistry::count() {
    const std::lock_guard lock(mutex_);
    return leaders_.size();
}

bool GroupRegistry::wait_until_empty(base::RunClock::time_point deadline) {
    std::unique_lock lock(mutex_);
    return changed_.wait_until(lock, deadline, [&] { return leaders_.empty(); });
}

void GroupRegistry::end_all(std::chrono::milliseconds grace) {
    std::vector<int> leaders;
    {
        std::unique_lock lock(mutex_);
        // One ending at a time; a second caller finds the groups ended.
        ending_done_.wait(lock, [&] { return !ending_; });
        if (leaders_.empty()) {
            return;
        }
        ending_ = true;
        leaders.assign(leaders_.begin(), leaders_.end());
    }
    // No leader can be reaped until `ending_` is cleared, so each group id
    // below still belongs to one of our groups.
    for (const int leader : leaders) {
        ::kill(-leader, SIGTERM);
    }
    wait_for_leaders(leaders, base::RunClock::now() + grace);
    for (const int leader : leaders) {
        ::kill(-leader, SIGKILL);
    }
    const std::lock_guard lock(mutex_);
    ending_ = false;
    ending_done_.notify_all();
}

GroupRegistry& group_registry() {
    // Never destroyed: reaper threads may still retire groups while the
    // program exits.
    static auto* const instance = new GroupRegistry;
    return *instance;
}

bool admit_group(int leader) { return group_registry().admit(leader); }

void retire_group(int leader) { group_registry().retire(leader); }

void forget_group(int leader) { group_registry().forget(leader); }

bool started_here(int pid) { return group_registry().started_here(pid); }

std::unique_lock<std::mutex> hold_starts() { return group_registry().hold_starts(); }

}  // namespace process::detail
