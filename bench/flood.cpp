// The child that the capture benchmarks start: writes BYTES to standard output
// and BYTES to standard error, one chunk to each in turn. A pipe holds far less
// than a chunk pair, so a reader that drains only one stream leaves this
// program blocked on the other and never sees its end.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <string>
#include <string_view>

namespace {

constexpr std::size_t default_chunk = std::size_t{64} * 1024;

int usage() {
    std::fputs(
        "usage: bench_flood BYTES [CHUNK]\n"
        "  write BYTES to stdout and BYTES to stderr, CHUNK bytes (default 65536) to each\n"
        "  in turn\n",
        stderr);
    return 2;
}

bool parse_size(std::string_view text, std::size_t& size) {
    const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), size);
    return failure == std::errc() && end == text.data() + text.size();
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

// Printable lines, so that the capture looks like a tool's real output.
std::string make_block(std::size_t size) {
    constexpr std::string_view line =
        "flood: the quick brown fox jumps over the lazy dog 0123456789\n";
    std::string block;
    block.reserve(size);
    while (block.size() < size) {
        block.append(line.substr(0, std::min(line.size(), size - block.size())));
    }
    return block;
}

}  // namespace

int main(int argc, char** argv) {
    std::size_t total = 0;
    std::size_t chunk = default_chunk;
    if (argc < 2 || argc > 3 || !parse_size(argv[1], total) ||
        (argc == 3 && (!parse_size(argv[2], chunk) || chunk == 0))) {
        return usage();
    }
    const std::string block = make_block(chunk);
    for (std::size_t written = 0; written < total;) {
        const std::size_t size = std::min(chunk, total - written);
        if (!write_all(STDOUT_FILENO, block.data(), size) ||
            !write_all(STDERR_FILENO, block.data(), size)) {
            return 1;
        }
        written += size;
    }
    return 0;
}
