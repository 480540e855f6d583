#include "process/detail/stray_sweep.hpp"

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <map>
#include <optional>
#include <set>

#include "base/clock.hpp"
#include "base/fd.hpp"
#include "base/retry.hpp"
#include "process/detail/group_registry.hpp"
#include "process/detail/proc_table.hpp"

namespace process::detail {
namespace {

// Reaping after SIGKILL is quick; a process stuck in the kernel must not hang
// the program.
constexpr std::chrono::seconds kKillWait{5};

// A process to end, held by a pidfd so that a signal can never reach another
// process that took its pid over.
struct Target {
    StrayProcess process;
    base::Fd handle;
};

// A handle on `pid`, if it is still the process `still_it` describes once
// the handle is open (the pid may have passed to another process since it was
// read). One that has ended, or has SIGKILL pending (a member of a group that
// was just killed), is on its way out and no stray.
template <class Check>
std::optional<Target> hold(int pid, Check still_it) {
    const long fd = ::syscall(SYS_pidfd_open, pid, 0);
    if (fd < 0) {
        return std::nullopt;
    }
    base::Fd handle(static_cast<int>(fd));
    const std::optional<ProcessEntry> entry = process_entry(pid);
    if (!entry || entry->ended() || !still_it(*entry) || being_killed(pid)) {
        return std::nullopt;
    }
    return Target{StrayProcess{pid, command_of(pid)}, std::move(handle)};
}

void signal_all(const std::vector<Target>& targets, int signal) {
    for (const Target& target : targets) {
        (void)::syscall(SYS_pidfd_send_signal, target.handle.get(), signal, nullptr, 0);
    }
}

// Waits until every target has ended (a zombie counts) or `deadline` has passed.
void wait_for_ends(const std::vector<Target>& targets, base::RunClock::time_point deadline) {
    std::vector<pollfd> watched;
    watched.reserve(targets.size());
    for (const Target& target : targets) {
        watched.push_back(pollfd{target.handle.get(), POLLIN, 0});
    }
    while (!watched.empty()) {
        const int ready = base::retry_on_eintr([&] {
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(deadline - base::RunClock::now());
            return ::poll(watched.data(), watched.size(),
                          static_cast<int>(std::max<long long>(left.count(), 0)));
        });
        if (ready <= 0) {
            return;
        }
        std::erase_if(watched, [](const pollfd& entry) { return entry.revents != 0; });
    }
}

bool all_ended(const std::vector<Target>& targets) {
    return std::all_of(targets.begin(), targets.end(), [](const Target& target) {
        pollfd watched{target.handle.get(), POLLIN, 0};
        return ::poll(&watched, 1, 0) > 0;
    });
}

// SIGTERM, then SIGKILL to those still alive after the grace.
void end_targets(const std::vector<Target>& targets) {
    if (targets.empty()) {
        return;
    }
    signal_all(targets, SIGTERM);
    wait_for_ends(targets, base::RunClock::now() + kStrayGrace);
    if (!all_ended(targets)) {
        signal_all(targets, SIGKILL);
        wait_for_ends(targets, base::RunClock::now() + kKillWait);
    }
}

// Reaps the adopted children that have ended: children of this process that
// this layer did not start.
void reap_adopted() {
    if (!adopting()) {
        return;
    }
    const std::unique_lock starting = hold_starts();
    for (const int child : children_of(static_cast<int>(::getpid()))) {
        if (started_here(child)) {
            continue;
        }
        int status = 0;
        (void)base::retry_on_eintr([&] { return ::waitpid(child, &status, WNOHANG); });
    }
}

// Every living process below `roots` (the roots themselves not included), by
// their children, each held as it is found.
void add_descendants(std::vector<Target>& targets, std::set<int>& seen, std::size_t from) {
    for (std::size_t i = from; i < targets.size(); ++i) {
        const int parent = targets[i].process.pid;
        for (const int child : children_of(parent)) {
            if (!seen.insert(child).second) {
                continue;
            }
            if (std::optional<Target> target =
                    hold(child, [&](const ProcessEntry& e) { return e.parent == parent; })) {
                targets.push_back(std::move(*target));
            }
        }
    }
}

std::vector<StrayProcess> processes_of(const std::vector<Target>& targets) {
    std::vector<StrayProcess> processes;
    processes.reserve(targets.size());
    for (const Target& target : targets) {
        processes.push_back(target.process);
    }
    return processes;
}

std::vector<StrayProcess> end_and_reap(std::vector<Target>& targets) {
    std::set<int> seen;
    for (const Target& target : targets) {
        seen.insert(target.process.pid);
    }
    add_descendants(targets, seen, 0);
    end_targets(targets);
    reap_adopted();
    return processes_of(targets);
}

std::atomic<bool> adopting_flag{false};

}  // namespace

void mark_adopting() noexcept { adopting_flag.store(true); }

bool adopting() noexcept { return adopting_flag.load(std::memory_order_relaxed); }

std::vector<StrayProcess> end_group_strays(int group) noexcept {
    // The fast path, for a tool that leaves nothing: once its leader is
    // reaped, a group with no member left does not exist. While a member is
    // left, the group's id cannot pass to another process.
    if (::kill(-group, 0) != 0 && errno == ESRCH) {
        return {};
    }
    try {
        const int self = static_cast<int>(::getpid());
        std::vector<StrayProcess> ended;
        // A stray may start more while it is being ended: the group is looked
        // at again until nothing alive is left in it, a few times at most.
        constexpr int kRounds = 4;
        for (int round = 0; round < kRounds; ++round) {
            std::vector<Target> targets;
            for (const ProcessEntry& entry : all_processes()) {
                if (entry.group != group || entry.pid == self) {
                    continue;
                }
                if (std::optional<Target> target =
                        hold(entry.pid, [&](const ProcessEntry& e) { return e.group == group; })) {
                    targets.push_back(std::move(*target));
                }
            }
            if (targets.empty()) {
                break;
            }
            for (StrayProcess& stray : end_and_reap(targets)) {
                ended.push_back(std::move(stray));
            }
        }
        reap_adopted();
        return ended;
    } catch (...) {
        // Out of memory: the group is left to the end of the run.
        return {};
    }
}

std::vector<StrayProcess> end_pipe_holders(const std::vector<unsigned long>& inodes,
                                           int group) noexcept {
    try {
        const int self = static_cast<int>(::getpid());
        const std::vector<ProcessEntry> entries = all_processes();
        std::map<int, int> parent_of;
        for (const ProcessEntry& entry : entries) {
            parent_of[entry.pid] = entry.parent;
        }
        // Only this program's own descendants, and what stays in the run's
        // group (an orphan may have passed to another reaper), are its to end.
        const auto descends_from_self = [&](int pid) {
            for (int hops = 0; pid > 1 && hops < 4096; ++hops) {
                const auto parent = parent_of.find(pid);
                if (parent == parent_of.end()) {
                    return false;
                }
                if (parent->second == self) {
                    return true;
                }
                pid = parent->second;
            }
            return false;
        };
        std::vector<Target> targets;
        for (const ProcessEntry& entry : entries) {
            if (entry.pid == self || entry.ended() ||
                (entry.group != group && !descends_from_self(entry.pid))) {
                continue;
            }
            const std::vector<unsigned long> held = pipes_held_by(entry.pid);
            const bool holds = std::any_of(held.begin(), held.end(), [&](unsigned long inode) {
                return std::find(inodes.begin(), inodes.end(), inode) != inodes.end();
            });
            if (!holds) {
                continue;
            }
            if (std::optional<Target> target = hold(
                    entry.pid, [&](const ProcessEntry& e) { return e.parent == entry.parent; })) {
                targets.push_back(std::move(*target));
            }
        }
        end_targets(targets);
        reap_adopted();
        return processes_of(targets);
    } catch (...) {
        return {};
    }
}

std::vector<StrayProcess> end_adopted(bool (*tied)(const std::vector<std::string>& environment,
                                                   const std::string& home),
                                      const std::string& home) noexcept {
    if (!adopting()) {
        return {};
    }
    try {
        const int self = static_cast<int>(::getpid());
        std::vector<int> adopted;
        {
            const std::unique_lock starting = hold_starts();
            for (const int child : children_of(self)) {
                if (!started_here(child)) {
                    adopted.push_back(child);
                }
            }
        }
        std::vector<Target> targets;
        for (const int pid : adopted) {
            if (tied != nullptr && !tied(environment_of(pid), home)) {
                continue;
            }
            if (std::optional<Target> target =
                    hold(pid, [&](const ProcessEntry& e) { return e.parent == self; })) {
                targets.push_back(std::move(*target));
            }
        }
        std::vector<StrayProcess> ended = end_and_reap(targets);
        reap_adopted();
        return ended;
    } catch (...) {
        return {};
    }
}

}  // namespace process::detail
