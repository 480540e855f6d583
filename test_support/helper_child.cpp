// The child program that the process layer's tests, the stress test and the
// benchmarks start, hundreds of times per run; built without sanitizers. The
// first argument names what it does; see usage() below.
#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/io.hpp"
#include "base/retry.hpp"
#include "process/command.hpp"
#include "process/temp_dir.hpp"

namespace {

// A wrong command line ends with 2, while a failed read, write or start ends with 1, so a test can
// tell the two apart.
int usage() {
    std::fputs(
        "usage: helper_child MODE [ARGS]\n"
        "  mirror                  copy stdin to stdout, and its bitwise complement to stderr\n"
        "  spew BYTES [CHUNK]      write BYTES bytes to stdout and BYTES to stderr, CHUNK bytes\n"
        "                          (default 65536) to each in turn; byte i of a stream is\n"
        "                          i % 251; never read stdin\n"
        "  write-exit OUT ERR CODE write OUT to stdout, ERR to stderr, exit with CODE\n"
        "  raise SIGNAL            end by the signal numbered SIGNAL\n"
        "  tick COUNT INTERVAL_MS  write 'tick 0', 'tick 1', ... one line every INTERVAL_MS;\n"
        "                          exit 0 after COUNT lines, or run until stopped when COUNT is 0\n"
        "  env NAME...             print NAME=value or 'NAME unset' for each NAME\n"
        "  fds                     print the open descriptor numbers\n"
        "  await-file PATH         wait until PATH exists, then create PATH.seen and exit 0\n"
        "  pause                   wait for a signal\n"
        "  say-pause OUT ERR [MARK] write OUT to stdout and ERR to stderr, create the file MARK\n"
        "                          if given, then wait for a signal\n"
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

// Accepts the text only if all of it is a decimal number that fits: "12x", "-1", " 5", an empty
// text and an overflowing number all give nothing.
std::optional<std::size_t> parse_size(std::string_view text) {
    std::size_t size = 0;
    const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), size);
    if (failure != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return size;
}

// Reads until end of input, so it ends only once every copy of the pipe's write end is closed.
// Each block goes to both outputs before the next read; a parent that feeds much input must drain
// both streams meanwhile, or the two block each other.
int mirror() {
    std::vector<char> buffer(std::size_t{16} * 1024);
    std::vector<char> complement(buffer.size());
    for (;;) {
        const ssize_t count =
            base::retry_on_eintr([&] { return ::read(0, buffer.data(), buffer.size()); });
        if (count < 0) {
            return 1;
        }
        if (count == 0) {
            return 0;
        }
        const auto size = static_cast<std::size_t>(count);
        for (std::size_t i = 0; i < size; ++i) {
            // The complement makes the two streams differ in every byte, so swapped streams show
            // up: 'a' (0x61) becomes 0x9e on stderr.
            complement[i] = static_cast<char>(~buffer[i]);
        }
        if (base::write_all(1, {buffer.data(), size}) ||
            base::write_all(2, {complement.data(), size})) {
            return 1;
        }
    }
}

// A reader that drains only one of the streams to its end before it looks at
// the other leaves this program blocked on a full pipe for ever, once a chunk
// pair is more than a pipe holds. The bytes are made once: a chunk starting at
// offset k of its stream is the block from k % 251 on.
int spew(std::size_t total, std::size_t chunk) {
    constexpr std::size_t kPeriod = 251;
    // A piece starts at most 250 bytes into the block and is at most min(chunk, total) long, so
    // the extra period keeps each piece inside it.
    const std::size_t block_size = std::min(chunk, total) + kPeriod;
    std::string block(block_size, '\0');
    for (std::size_t i = 0; i < block_size; ++i) {
        block[i] = static_cast<char>(i % kPeriod);
    }
    for (std::size_t written = 0; written < total;) {
        const std::size_t size = std::min(chunk, total - written);
        // With the default chunk the second piece starts at 65536 % 251 = 25, so its first byte is
        // 25, just as byte 65536 of the stream must be.
        const std::string_view piece(block.data() + written % kPeriod, size);
        if (base::write_all(1, piece) || base::write_all(2, piece)) {
            return 1;
        }
        written += size;
    }
    return 0;
}

// Unbuffered lines, so a reader sees each one as it is written.
int tick(unsigned long count, std::chrono::milliseconds interval) {
    // With a count of 0 the first half of the condition holds for good, and only a signal or a
    // failed write ends the loop.
    for (unsigned long line = 0; count == 0 || line < count; ++line) {
        if (base::write_all(1, "tick " + std::to_string(line) + "\n")) {
            return 1;
        }
        // The pause also follows the last line: two ticks at 100 ms take at least 200 ms before
        // the exit.
        std::this_thread::sleep_for(interval);
    }
    return 0;
}

int print_env(int count, char** names) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        const char* value = std::getenv(names[i]);
        text += names[i];
        // A variable set to nothing prints as "NAME=", which keeps it apart from one that is not
        // set.
        text += value != nullptr ? std::string("=") + value : std::string(" unset");
        text += '\n';
    }
    return base::write_all(1, text) ? 1 : 0;
}

int print_fds() {
    DIR* listing = ::opendir("/proc/self/fd");
    if (listing == nullptr) {
        return 1;
    }
    std::string text;
    while (const dirent* entry = ::readdir(listing)) {
        const std::string_view name = entry->d_name;
        // Reading the directory takes a descriptor of its own, which is left out because the
        // program did not inherit it. The rest come in directory order, not sorted.
        if (name == "." || name == ".." || std::atoi(entry->d_name) == ::dirfd(listing)) {
            continue;
        }
        text += name;
        text += '\n';
    }
    ::closedir(listing);
    return base::write_all(1, text) ? 1 : 0;
}

// Polls every 2 ms without a time limit; whoever starts this mode must create the file or kill the
// process.
int await_file(const std::string& path) {
    while (::access(path.c_str(), F_OK) != 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // The second file is the answer to the waiting side: once it exists, this process has seen the
    // first one. Exit code 0 means that it was created.
    std::FILE* seen = std::fopen((path + ".seen").c_str(), "w");
    return seen != nullptr && std::fclose(seen) == 0 ? 0 : 1;
}

// pause() returns after a signal handler has run, so the loop is what makes the function one that
// never returns. Signals whose default action ends the process still end it.
[[noreturn]] void pause_for_ever() {
    for (;;) {
        ::pause();
    }
}

int print_group() {
    return base::write_all(1, std::to_string(::getpid()) + " " + std::to_string(::getpgrp()) + "\n")
               ? 1
               : 0;
}

// A grandchild in this process's group, started without the process layer.
int fork_pause(const char* self) {
    const pid_t pid = ::fork();
    if (pid < 0) {
        return 1;
    }
    // The copy replaces itself with a fresh program in pause mode. If that fails it leaves through
    // _exit, so it neither runs on into the parent's code nor flushes stdio buffers copied from
    // the parent.
    if (pid == 0) {
        ::execl(self, self, "pause", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    (void)base::write_all(1, std::to_string(pid) + "\n");
    // The parent stays alive without waiting for the copy. Killing the parent alone leaves the
    // copy running, while a signal to their shared process group reaches both.
    pause_for_ever();
}

// A grandchild started through the process layer, as native_rook starts tools.
int layer_pause(const char* self) {
    base::Result<process::Child> child = process::Command(self).arg("pause").spawn();
    if (!child) {
        (void)base::write_all(2, child.error().message() + "\n");
        return 1;
    }
    (void)base::write_all(1, std::to_string(child.value().pid()) + "\n");
    // This never returns, so `child` stays in scope and its destructor does not run, whichever
    // signal ends the process.
    pause_for_ever();
}

// A failure to find or create a directory is printed as an "error: ..." line in its place and
// still exits with 0; only a failed write gives 1. So a reader must look at the two lines, not
// just the exit code.
int temp_dir() {
    const base::Result<std::filesystem::path> system = process::system_temp_dir();
    std::string text =
        (system ? system.value().string() : "error: " + system.error().message()) + "\n";
    base::Result<process::TempDir> created = process::TempDir::create();
    text += created ? created.value().path().string() : "error: " + created.error().message();
    text += '\n';
    // The text is written while `created` still exists; it is destroyed on return, so a reader may
    // find the printed directory already gone.
    return base::write_all(1, text) ? 1 : 0;
}

}  // namespace

// Each mode is matched together with its argument count, so a known mode with a missing or surplus
// argument falls through to the usage text at the end. Only env takes any number of names; with
// none it prints nothing and exits with 0.
int main(int argc, char** argv) {
    if (argc < 2) {
        return usage();
    }
    const std::string_view mode = argv[1];
    if (mode == "mirror" && argc == 2) {
        return mirror();
    }
    if (mode == "spew" && (argc == 3 || argc == 4)) {
        const std::optional<std::size_t> total = parse_size(argv[2]);
        const std::optional<std::size_t> chunk =
            argc == 4 ? parse_size(argv[3]) : std::size_t{64} * 1024;
        // A chunk of 0 would never advance the write loop, so it is refused here. A total of 0 is
        // allowed and writes nothing.
        if (!total || !chunk || *chunk == 0) {
            return usage();
        }
        return spew(*total, *chunk);
    }
    if (mode == "write-exit" && argc == 5) {
        if (base::write_all(1, argv[2]) || base::write_all(2, argv[3])) {
            return 1;
        }
        // The parent sees only the low eight bits of the code: 256 arrives as 0, and 300 as 44.
        return std::atoi(argv[4]);
    }
    if (mode == "raise" && argc == 3) {
        // A signal that is ignored, or number 0, lets raise() return, and so does a text that is
        // not a number, which atoi turns into 0.
        std::raise(std::atoi(argv[2]));
        return 3;  // the signal did not end this process
    }
    if (mode == "tick" && argc == 4) {
        // strtoul gives 0 for a text that is not a number, so a mistyped COUNT means running until
        // stopped.
        return tick(std::strtoul(argv[2], nullptr, 10),
                    std::chrono::milliseconds(std::strtoul(argv[3], nullptr, 10)));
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
    if (mode == "say-pause" && (argc == 4 || argc == 5)) {
        (void)base::write_all(1, argv[2]);
        (void)base::write_all(2, argv[3]);
        // The mark tells a waiting test that both are written.
        if (argc == 5) {
            std::FILE* mark = std::fopen(argv[4], "w");
            if (mark == nullptr || std::fclose(mark) != 0) {
                return 1;
            }
        }
        pause_for_ever();
    }
    if (mode == "ignore-term" && argc == 2) {
        // The signal is ignored before "ready" goes out: a test that has read the line can send
        // SIGTERM at once without ending the process by chance.
        std::signal(SIGTERM, SIG_IGN);
        (void)base::write_all(1, "ready\n");
        pause_for_ever();
    }
    if (mode == "group" && argc == 2) {
        return print_group();
    }
    if (mode == "fork-pause" && argc == 2) {
        // execl does not search PATH, so the program must have been started by a path that still
        // leads to it from the current directory.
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
