/*
 * Reads from /proc which descriptors this process has open and which processes exist, with their
 * state, parent, environment and command line. One directory walk serves all the listings: it
 * hands each numeric name to a callback, which then reads further files for that number. Nothing
 * is locked meanwhile, so a descriptor or process can vanish between being listed and being read.
 * Each reader has an answer for that case, and a listing is a view over a short time, not of one
 * instant.
 */
#include "test_support/proc_readers.hpp"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string_view>

namespace test_support {
namespace {

// The whole name must be a number: "42" passes, while "self", "." and "12a" give nothing.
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
    // A directory that cannot be opened gives no visits, so the listings built on it come back
    // empty and the count 0, without an error.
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
    // readlink adds no terminating zero, so the text is built from the returned size; a target
    // longer than the buffer is cut at 4096 bytes.
    const ssize_t size = ::readlink(path.c_str(), buffer, sizeof buffer);
    if (size < 0) {
        return "(closed while listed)";
    }
    return std::string(buffer, static_cast<std::size_t>(size));
}

}  // namespace

std::vector<OpenDescriptor> open_descriptors() {
    std::vector<OpenDescriptor> descriptors;
    for_each_numeric_entry("/proc/self/fd", true, [&](int fd) {
        descriptors.push_back({fd, link_target(fd)});
    });
    // The directory order is not guaranteed; sorting lets two listings be compared directly.
    std::sort(descriptors.begin(), descriptors.end(),
              [](const auto& a, const auto& b) { return a.number < b.number; });
    return descriptors;
}

std::size_t open_descriptor_count() {
    std::size_t count = 0;
    for_each_numeric_entry("/proc/self/fd", true, [&](int) { ++count; });
    return count;
}

// "pid (name) S ppid ...": the name may hold spaces and parentheses, so the
// fields are read after its last ')'.
std::optional<ProcessStat> process_stat(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(stat, text)) {
        return std::nullopt;  // gone meanwhile
    }
    // For "7 (a) b) S 1" the search from the end finds the parenthesis after "b", and the fields
    // read are S and 1.
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos) {
        return std::nullopt;
    }
    std::istringstream fields(text.substr(close + 1));
    ProcessStat read;
    if (!(fields >> read.state >> read.parent)) {
        return std::nullopt;
    }
    return read;
}

std::optional<char> process_state(int pid) {
    const std::optional<ProcessStat> stat = process_stat(pid);
    if (!stat) {
        return std::nullopt;
    }
    return stat->state;
}

std::vector<ChildProcess> child_processes() {
    std::vector<ChildProcess> children;
    const int self = ::getpid();
    // Nothing is skipped here: these numbers are pids, and one could happen to equal the listing's
    // descriptor.
    for_each_numeric_entry("/proc", false, [&](int pid) {
        const std::optional<ProcessStat> stat = process_stat(pid);
        // Only direct children count, and those that have ended but were not yet waited for are
        // still among them, with state Z.
        if (stat && stat->parent == self) {
            children.push_back({pid, stat->state});
        }
    });
    std::sort(children.begin(), children.end(),
              [](const auto& a, const auto& b) { return a.pid < b.pid; });
    return children;
}

std::vector<std::string> processes_with_environment(const std::string& entry) {
    // Entries in environ end with a zero byte; with it in the needle, "A=1" does not match "A=12".
    const std::string needle = entry + '\0';
    std::vector<std::string> found;
    for_each_numeric_entry("/proc", false, [&](int pid) {
        const std::string folder = "/proc/" + std::to_string(pid);
        std::ifstream environ(folder + "/environ", std::ios::binary);
        const std::string entries((std::istreambuf_iterator<char>(environ)), {});
        if (("\0" + entries).find("\0" + needle) == std::string::npos) {
            return;
        }
        std::ifstream cmdline(folder + "/cmdline", std::ios::binary);
        std::string command((std::istreambuf_iterator<char>(cmdline)), {});
        // The arguments in cmdline are each ended by a zero byte, so the printed command also ends
        // with a space.
        std::replace(command.begin(), command.end(), '\0', ' ');
        found.push_back(std::to_string(pid) + ": " + command);
    });
    return found;
}

}  // namespace test_support
