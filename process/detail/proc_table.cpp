/*
 * Reads from /proc what Linux shows about running processes: their parent, group and state,
 * children, command line, environment, pending SIGKILL and open pipes. The public functions build
 * a path with proc_path, load the file through read_file or list a folder through
 * numbered_entries, then parse the text by hand. Nothing is cached or locked, so a process may end
 * between two reads, and a result describes only the moment it was read. A failed read is not
 * reported as an error: each function turns it into a fallback value of its own.
 */
#include "process/detail/proc_table.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <charconv>
#include <string_view>

#include "base/fd.hpp"
#include "base/io.hpp"
#include "base/retry.hpp"

namespace process::detail {
namespace {

std::string proc_path(int pid, std::string_view entry) {
    return "/proc/" + std::to_string(pid) + "/" + std::string(entry);
}

// The whole file, or empty when it cannot be opened or read.
std::optional<std::string> read_file(const std::string& path) {
    const base::Fd fd(
        base::retry_on_eintr([&] { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC); }));
    if (!fd.valid()) {
        return std::nullopt;
    }
    std::string bytes;
    // A true result from read_all means the read failed, and any bytes gathered so far are
    // dropped. A file that reads as empty still yields an empty string, not nullopt, and
    // command_of depends on that difference.
    if (base::read_all(fd.get(), bytes)) {
        return std::nullopt;
    }
    return bytes;
}

std::optional<long long> whole_number(std::string_view text) {
    long long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be consumed, so "12a", an empty text and a number too large for long
    // long all give nullopt. A leading minus is accepted: "-1" gives -1.
    if (error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// The names in a folder that are whole numbers: pids, tids or descriptors.
std::vector<int> numbered_entries(const std::string& folder) {
    std::vector<int> numbers;
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) {
        return numbers;
    }
    while (const dirent* entry = ::readdir(dir)) {
        // This also drops ".", ".." and names such as "self" in /proc.
        if (const std::optional<long long> number = whole_number(entry->d_name)) {
            numbers.push_back(static_cast<int>(*number));
        }
    }
    ::closedir(dir);
    return numbers;
}

// The whole numbers separated by spaces; a field that is none counts as -1,
// so that the fields keep their places.
std::vector<long long> numbers_in(std::string_view text) {
    std::vector<long long> numbers;
    while (!text.empty()) {
        const std::size_t start = text.find_first_not_of(' ');
        if (start == std::string_view::npos) {
            break;
        }
        text.remove_prefix(start);
        // Only the space separates, so a newline stays attached to its field: "7 S 9\n" gives 7,
        // -1, -1.
        const std::size_t end = std::min(text.find(' '), text.size());
        numbers.push_back(whole_number(text.substr(0, end)).value_or(-1));
        text.remove_prefix(end);
    }
    return numbers;
}

}  // namespace

std::optional<ProcessEntry> process_entry(int pid) {
    const std::optional<std::string> stat = read_file(proc_path(pid, "stat"));
    if (!stat) {
        return std::nullopt;
    }
    // "pid (name) state ppid pgrp session tty_nr tpgid flags ...": the name
    // may hold spaces and parentheses, so the fields are counted from the
    // last ')'.
    const std::size_t close = stat->rfind(')');
    // From the last ')', the state letter is 2 further on and the ppid 4 further on. The check
    // keeps both positions inside the text.
    if (close == std::string::npos || close + 4 >= stat->size()) {
        return std::nullopt;
    }
    // Counting starts at the ppid, so fields[0] is ppid, fields[1] pgrp and fields[5] flags. For
    // "42 (a) b) S 1 42 42 0 -1 256 ..." they are 1, 42 and 256.
    const std::vector<long long> fields = numbers_in(std::string_view(*stat).substr(close + 4));
    if (fields.size() < 6) {
        return std::nullopt;
    }
    // The kernel's PF_EXITING: set as the process begins to exit.
    constexpr long long kExiting = 0x4;
    // The sign is tested first because a flags field that did not parse is -1, which has every bit
    // set and would pass for exiting.
    return ProcessEntry{pid, static_cast<int>(fields[0]), static_cast<int>(fields[1]),
                        (*stat)[close + 2], fields[5] >= 0 && (fields[5] & kExiting) != 0};
}

std::vector<ProcessEntry> all_processes() {
    std::vector<ProcessEntry> entries;
    for (const int pid : numbered_entries("/proc")) {
        // A process that ended after the folder was listed has no entry and is left out.
        if (std::optional<ProcessEntry> entry = process_entry(pid)) {
            entries.push_back(*entry);
        }
    }
    return entries;
}

std::vector<int> children_of(int pid) {
    std::vector<int> children;
    const std::string tasks = proc_path(pid, "task");
    // The kernel lists children under the thread that created them, so reading the main thread
    // alone would miss those started by other threads.
    for (const int tid : numbered_entries(tasks)) {
        if (const std::optional<std::string> listed =
                read_file(tasks + "/" + std::to_string(tid) + "/children")) {
            for (const long long child : numbers_in(*listed)) {
                // Drops the -1 that numbers_in puts in place of a field that is not a number.
                if (child > 0) {
                    children.push_back(static_cast<int>(child));
                }
            }
        }
    }
    return children;
}

std::string command_of(int pid) {
    // Arguments in cmdline end with a NUL. Kernel threads and zombies have an empty one, so for
    // them the name from comm is shown in brackets instead.
    if (const std::optional<std::string> line = read_file(proc_path(pid, "cmdline"));
        line && !line->empty()) {
        std::string command = *line;
        // Trailing NULs go before the rest become spaces, so "ls\0-l\0" gives "ls -l" with no
        // space at the end.
        while (!command.empty() && command.back() == '\0') {
            command.pop_back();
        }
        for (char& c : command) {
            c = c == '\0' ? ' ' : c;
        }
        return command;
    }
    if (std::optional<std::string> name = read_file(proc_path(pid, "comm"))) {
        while (!name->empty() && name->back() == '\n') {
            name->pop_back();
        }
        return "[" + *name + "]";
    }
    return "?";
}

std::vector<std::string> environment_of(int pid) {
    std::vector<std::string> entries;
    const std::optional<std::string> block = read_file(proc_path(pid, "environ"));
    if (!block) {
        return entries;
    }
    std::string_view rest(*block);
    while (!rest.empty()) {
        // The last entry may lack its NUL; find then returns npos, and the minimum makes the entry
        // run to the end of the block.
        const std::size_t end = std::min(rest.find('\0'), rest.size());
        if (end > 0) {
            entries.emplace_back(rest.substr(0, end));
        }
        // Skips the entry and its NUL, but never more than is left, since remove_prefix past the
        // end is undefined. "A=1\0\0B=2" gives "A=1" and "B=2"; the empty entry between them is
        // skipped.
        rest.remove_prefix(std::min(end + 1, rest.size()));
    }
    return entries;
}

bool being_killed(int pid) {
    const std::optional<std::string> status = read_file(proc_path(pid, "status"));
    if (!status) {
        return true;  // already gone
    }
    // Signal n is bit n - 1 of the mask, so SIGKILL, 9, is 0x100.
    constexpr unsigned long long kSigkillBit = 1ULL << (SIGKILL - 1);
    // SigPnd holds signals pending for the one thread, ShdPnd those pending for the whole process,
    // so either may show the SIGKILL. The leading newline matches the name only at the start of a
    // line.
    for (const std::string_view field : {"\nSigPnd:", "\nShdPnd:"}) {
        const std::size_t at = status->find(field);
        if (at == std::string::npos) {
            continue;
        }
        const std::size_t start = status->find_first_not_of(" \t", at + field.size());
        unsigned long long mask = 0;
        // When nothing follows the field name, start is npos; the minimum turns it into an empty
        // range, and mask stays 0.
        const char* begin = status->data() + std::min(start, status->size());
        std::from_chars(begin, status->data() + status->size(), mask, 16);
        if ((mask & kSigkillBit) != 0) {
            return true;
        }
    }
    return false;
}

// Both ends of a pipe show the same inode number, so results for two processes can be compared to
// find a shared pipe. A pipe held through several descriptors appears once for each.
std::vector<unsigned long> pipes_held_by(int pid) {
    std::vector<unsigned long> inodes;
    const std::string folder = proc_path(pid, "fd");
    std::array<char, 64> target{};
    for (const int fd : numbered_entries(folder)) {
        const std::string link = folder + "/" + std::to_string(fd);
        const ssize_t size = ::readlink(link.c_str(), target.data(), target.size() - 1);
        // The descriptor may have been closed since the listing; when pid is this process, the
        // listing's own directory descriptor is one such case.
        if (size <= 0) {
            continue;
        }
        // readlink adds no terminating NUL, so the length has to come from its return value.
        const std::string_view text(target.data(), static_cast<std::size_t>(size));
        constexpr std::string_view kPipe = "pipe:[";
        if (!text.starts_with(kPipe) || !text.ends_with(']')) {
            continue;
        }
        // Takes off the 6 characters of the prefix and the final ']': "pipe:[12345]" has 12
        // characters, which leaves the 5 of "12345".
        const std::string_view number = text.substr(kPipe.size(), text.size() - kPipe.size() - 1);
        unsigned long inode = 0;
        if (std::from_chars(number.data(), number.data() + number.size(), inode).ec ==
            std::errc()) {
            inodes.push_back(inode);
        }
    }
    return inodes;
}

}  // namespace process::detail
