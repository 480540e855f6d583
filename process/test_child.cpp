// A small program that the process layer's tests start as their child. The
// first argument names what it does; see usage() below.
#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "process/command.hpp"
#include "process/temp_dir.hpp"

namespace {

int usage() {
    std::fputs(
        "usage: process_test_child MODE [ARGS]\n"
        "  mirror                  copy stdin to stdout, and its bitwise complement to stderr\n"
        "  spew BYTES              write BYTES to stdout and to stderr, interleaved; never read stdin\n"
        "  write-exit OUT ERR CODE write OUT to stdout, ERR to stderr, exit with CODE\n"
        "  raise SIGNAL            end by the signal numbered SIGNAL\n"
        "  env NAME...             print NAME=value or 'NAME unset' for each NAME\n"
        "  fds                     print the open descriptor numbers\n"
        "  await-file PATH         wait until PATH exists, then create PATH.seen and exit 0\n"
        "  pause                   wait for a signal\n"
        "  say-pause OUT ERR       write OUT to stdout and ERR to stderr, then wait for a signal\n"
        "  ignore-term             ignore SIGTERM, print 'ready', then wait for SIGKILL\n"
        "  group                   print its pid and its process group id\n"
        "  fork-pause              start a copy of itself in pause mode by fork, print that\n"
        "                          copy's pid, then wait for a signal\n"
        "  layer-pause             start a copy of itself in pause mode through the process\n"
        "                          layer, print that copy's pid, then wait for a signal\n"
        "  temp-dir                print the system temporary directory, then a new temporary\n"
        "                          directory created in it (removed at exit)\n",
        stderr);
    return 2;
}

bool write_all(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t count = ::write(fd, data, size);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            return false;
        }
        data += count;
        size -= static_cast<std::size_t>(count);
    }
    return true;
}

bool write_all(int fd, std::string_view text) { return write_all(fd, text.data(), text.size()); }

int mirror() {
    std::vector<char> buffer(std::size_t{16} * 1024);
    std::vector<char> complement(buffer.size());
    for (;;) {
        const ssize_t count = ::read(0, buffer.data(), buffer.size());
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0) {
            return 1;
        }
        if (count == 0) {
            return 0;
        }
        const auto size = static_cast<std::size_t>(count);
        for (std::size_t i = 0; i < size; ++i) {
            complement[i] = static_cast<char>(~buffer[i]);
        }
        if (!write_all(1, buffer.data(), size) || !write_all(2, complement.data(), size)) {
            return 1;
        }
    }
}

int spew(std::size_t total) {
    constexpr std::size_t chunk = std::size_t{8} * 1024;
    std::string block(chunk, '\0');
    for (std::size_t written = 0; written < total; written += chunk) {
        const std::size_t size = std::min(chunk, total - written);
        for (std::size_t i = 0; i < size; ++i) {
            block[i] = static_cast<char>((written + i) % 251);
        }
        if (!write_all(1, block.data(), size) || !write_all(2, block.data(), size)) {
            return 1;
        }
    }
    return 0;
}

int print_env(int count, char** names) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        const char* value = std::getenv(names[i]);
        text += names[i];
        text += value != nullptr ? std::string("=") + value : std::string(" unset");
        text += '\n';
    }
    return write_all(1, text) ? 0 : 1;
}

int print_fds() {
    DIR* listing = ::opendir("/proc/self/fd");
    if (listing == nullptr) {
        return 1;
    }
    std::string text;
    while (const dirent* entry = ::readdir(listing)) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == ".." || std::atoi(entry->d_name) == ::dirfd(listing)) {
            continue;
        }
        text += name;
        text += '\n';
    }
    ::closedir(listing);
    return write_all(1, text) ? 0 : 1;
}

int await_file(const std::string& path) {
    while (::access(path.c_str(), F_OK) != 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    std::FILE* seen = std::fopen((path + ".seen").c_str(), "w");
    return seen != nullptr && std::fclose(seen) == 0 ? 0 : 1;
}

[[noreturn]] void pause_for_ever() {
    for (;;) {
        ::pause();
    }
}

int print_group() {
    return write_all(1, std::to_string(::getpid()) + " " + std::to_string(::getpgrp()) + "\n") ? 0
                                                                                               : 1;
}

// A grandchild in this process's group, started without the process layer.
int fork_pause(const char* self) {
    const pid_t pid = ::fork();
    if (pid < 0) {
        return 1;
    }
    if (pid == 0) {
        ::execl(self, self, "pause", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    write_all(1, std::to_string(pid) + "\n");
    pause_for_ever();
}

// A grandchild started through the process layer, as native_rook starts tools.
int layer_pause(const char* self) {
    process::Result<process::Child> child = process::Command(self).arg("pause").spawn();
    if (!child) {
        write_all(2, child.error().message() + "\n");
        return 1;
    }
    write_all(1, std::to_string(child.value().pid()) + "\n");
    pause_for_ever();
}

int temp_dir() {
    const process::Result<std::filesystem::path> system = process::system_temp_dir();
    std::string text =
        (system ? system.value().string() : "error: " + system.error().message()) + "\n";
    process::Result<process::TempDir> created = process::TempDir::create();
    text += created ? created.value().path().string() : "error: " + created.error().message();
    text += '\n';
    return write_all(1, text) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        return usage();
    }
    const std::string_view mode = argv[1];
    if (mode == "mirror" && argc == 2) {
        return mirror();
    }
    if (mode == "spew" && argc == 3) {
        return spew(std::strtoull(argv[2], nullptr, 10));
    }
    if (mode == "write-exit" && argc == 5) {
        write_all(1, argv[2]);
        write_all(2, argv[3]);
        return std::atoi(argv[4]);
    }
    if (mode == "raise" && argc == 3) {
        std::raise(std::atoi(argv[2]));
        return 3;  // the signal did not end this process
    }
    if (mode == "env") {
        return print_env(argc - 2, argv + 2);
    }
    if (mode == "fds" && argc == 2) {
        return print_fds();
    }
    if (mode == "await-file" && argc == 3) {
        return await_file(argv[2]);
    }
    if (mode == "pause" && argc == 2) {
        pause_for_ever();
    }
    if (mode == "say-pause" && argc == 4) {
        write_all(1, argv[2]);
        write_all(2, argv[3]);
        pause_for_ever();
    }
    if (mode == "ignore-term" && argc == 2) {
        std::signal(SIGTERM, SIG_IGN);
        write_all(1, "ready\n");
        pause_for_ever();
    }
    if (mode == "group" && argc == 2) {
        return print_group();
    }
    if (mode == "fork-pause" && argc == 2) {
        return fork_pause(argv[0]);
    }
    if (mode == "layer-pause" && argc == 2) {
        return layer_pause(argv[0]);
    }
    if (mode == "temp-dir" && argc == 2) {
        return temp_dir();
    }
    return usage();
}
