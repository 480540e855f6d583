#include "stress/census.hpp"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <optional>
#include <sstream>
#include <string_view>
#include <thread>

namespace stress {
namespace {

std::optional<int> as_number(std::string_view name) {
    int value = 0;
    const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), value);
    if (error != std::errc() || end != name.data() + name.size()) {
        return std::nullopt;
    }
    return value;
}

// Calls `visit` with every numeric entry of `path`, except the descriptor of
// the listing itself when `skip_own_fd` is set.
template <class Visit>
void for_each_numeric_entry(const char* path, bool skip_own_fd, Visit visit) {
    DIR* listing = ::opendir(path);
    if (listing == nullptr) {
        return;
    }
    const int own_fd = ::dirfd(listing);
    while (const dirent* entry = ::readdir(listing)) {
        const std::optional<int> number = as_number(entry->d_name);
        if (!number || (skip_own_fd && *number == own_fd)) {
            continue;
        }
        visit(*number);
    }
    ::closedir(listing);
}

std::string link_target(int fd) {
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    char buffer[4096];
    const ssize_t size = ::readlink(path.c_str(), buffer, sizeof buffer);
    if (size < 0) {
        return "(closed while listed)";
    }
    return std::string(buffer, static_cast<std::size_t>(size));
}

struct StatLine {
    char state = '?';
    int parent = -1;
};

// "pid (name) S ppid ...": the name may hold spaces and parentheses, so the
// fields are read after its last ')'.
std::optional<StatLine> read_stat(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(stat, text)) {
        return std::nullopt;  // gone meanwhile
    }
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos) {
        return std::nullopt;
    }
    std::istringstream fields(text.substr(close + 1));
    StatLine line;
    if (!(fields >> line.state >> line.parent)) {
        return std::nullopt;
    }
    return line;
}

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
    Census census;
    for_each_numeric_entry("/proc/self/fd", true, [&](int fd) {
        census.descriptors.push_back({fd, link_target(fd)});
    });
    const int self = ::getpid();
    for_each_numeric_entry("/proc", false, [&](int pid) {
        const std::optional<StatLine> stat = read_stat(pid);
        if (stat && stat->parent == self) {
            census.children.push_back({pid, stat->state});
        }
    });
    std::sort(census.descriptors.begin(), census.descriptors.end(),
              [](const auto& a, const auto& b) { return a.number < b.number; });
    std::sort(census.children.begin(), census.children.end(),
              [](const auto& a, const auto& b) { return a.pid < b.pid; });
    return census;
}

std::string leaks_since(const Census& before, const Census& after) {
    std::string leaks;
    for (const OpenDescriptor& fd : after.descriptors) {
        const bool held_before = std::any_of(
            before.descriptors.begin(), before.descriptors.end(),
            [&](const auto& old) { return old.number == fd.number && old.target == fd.target; });
        if (!held_before) {
            leaks += "descriptor " + std::to_string(fd.number) + " -> " + fd.target + "\n";
        }
    }
    for (const ChildProcess& child : after.children) {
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
        std::string leaks = leaks_since(before, take_census());
        if (leaks.empty() || std::chrono::steady_clock::now() >= give_up) {
            return leaks;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

}  // namespace stress
