/*
 * Finds what a piece of work left behind by comparing two snapshots of open descriptors and child
 * processes. The comparison yields one line of text per newcomer and an empty string when there is
 * none; the settling variant repeats it with fresh snapshots until nothing is left or its patience
 * runs out.
 */
#include "stress/census.hpp"

#include <algorithm>
#include <thread>

namespace stress {
namespace {

std::string describe_state(char state) {
    std::string text(1, state);
    if (state == 'Z') {
        text += " (zombie: ended, never waited for)";
    }
    if (state == 'S' || state == 'R' || state == 'D') {
        text += " (still running)";
    }
    return text;
}

}  // namespace

Census take_census() {
    return Census{test_support::open_descriptors(), test_support::child_processes()};
}

std::string leaks_since(const Census& before, const Census& after) {
    std::string leaks;
    for (const OpenDescriptor& fd : after.descriptors) {
        // Number and target must both match: descriptor 5 closed and reopened on another file
        // counts as new.
        const bool held_before = std::any_of(
            before.descriptors.begin(), before.descriptors.end(),
            [&](const auto& old) { return old.number == fd.number && old.target == fd.target; });
        if (!held_before) {
            leaks += "descriptor " + std::to_string(fd.number) + " -> " + fd.target + "\n";
        }
    }
    for (const ChildProcess& child : after.children) {
        // Matched by pid alone, so a child that was there before is not listed even if its state
        // has changed.
        const bool there_before =
            std::any_of(before.children.begin(), before.children.end(),
                        [&](const auto& old) { return old.pid == child.pid; });
        if (!there_before) {
            leaks += "child pid " + std::to_string(child.pid) + " state " +
                     describe_state(child.state) + "\n";
        }
    }
    return leaks;
}

std::string leaks_after_settling(const Census& before, std::chrono::milliseconds patience) {
    const auto give_up = std::chrono::steady_clock::now() + patience;
    for (;;) {
        // The census comes before the clock check, so even zero patience gets one look.
        std::string leaks = leaks_since(before, take_census());
        if (leaks.empty() || std::chrono::steady_clock::now() >= give_up) {
            return leaks;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

}  // namespace stress
