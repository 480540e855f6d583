// The child program the stress test starts, hundreds of times per run. The
// first argument names what it does; see usage() below.
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

int usage() {
    std::fputs(
        "usage: stress_child MODE [ARGS]\n"
        "  mirror                  copy stdin to stdout, and its bitwise complement to stderr\n"
        "  write-exit OUT ERR CODE write OUT to stdout, ERR to stderr, exit with CODE\n"
        "  raise SIGNAL            end by the signal numbered SIGNAL\n"
        "  spew BYTES              write BYTES bytes (byte i is i % 251) to stdout, then the\n"
        "                          same to stderr; never read stdin\n"
        "  tick COUNT INTERVAL_MS  write 'tick 0', 'tick 1', ... one line every INTERVAL_MS;\n"
        "                          exit 0 after COUNT lines, or run until stopped when COUNT is 0\n",
        stderr);
    return 2;
}

bool write_all(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t count = ::write(fd, data, size);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) return false;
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
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) return 1;
        if (count == 0) return 0;
        const auto size = static_cast<std::size_t>(count);
        for (std::size_t i = 0; i < size; ++i) complement[i] = static_cast<char>(~buffer[i]);
        if (!write_all(1, buffer.data(), size) || !write_all(2, complement.data(), size)) return 1;
    }
}

// Both streams in full, one after the other: the reader must drain them at
// the same time or the child stalls on a full standard-output pipe.
int spew(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i % 251);
    return write_all(1, bytes) && write_all(2, bytes) ? 0 : 1;
}

// Unbuffered lines, so a reader sees each one as it is written.
int tick(unsigned long count, std::chrono::milliseconds interval) {
    for (unsigned long line = 0; count == 0 || line < count; ++line) {
        if (!write_all(1, "tick " + std::to_string(line) + "\n")) return 1;
        std::this_thread::sleep_for(interval);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage();
    const std::string_view mode = argv[1];
    if (mode == "mirror" && argc == 2) return mirror();
    if (mode == "write-exit" && argc == 5) {
        if (!write_all(1, argv[2]) || !write_all(2, argv[3])) return 1;
        return std::atoi(argv[4]);
    }
    if (mode == "raise" && argc == 3) {
        std::raise(std::atoi(argv[2]));
        return 3;  // the signal did not end this process
    }
    if (mode == "spew" && argc == 3) return spew(std::strtoull(argv[2], nullptr, 10));
    if (mode == "tick" && argc == 4) {
        return tick(std::strtoul(argv[2], nullptr, 10),
                    std::chrono::milliseconds(std::strtoul(argv[3], nullptr, 10)));
    }
    return usage();
}
