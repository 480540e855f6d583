#include "rook/files.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <ctime>

#include "rook/error.hpp"

namespace rook::files {

namespace {

class OwnedFd {
public:
    explicit OwnedFd(int fd) : fd_(fd) {}
    OwnedFd(const OwnedFd&) = delete;
    OwnedFd& operator=(const OwnedFd&) = delete;
    ~OwnedFd() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }
    // Closes now and reports whether close succeeded.
    bool close() {
        int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }

private:
    int fd_;
};

}  // namespace

bool write_all(int fd, std::string_view content) {
    while (!content.empty()) {
        ssize_t written = ::write(fd, content.data(), content.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        content.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

std::string read_all(int fd, std::string_view what) {
    std::string data;
    char buffer[65536];
    while (true) {
        ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) continue;
            throw Error(system_message("cannot read " + std::string(what), errno));
        }
        if (got == 0) return data;
        data.append(buffer, static_cast<std::size_t>(got));
    }
}

std::optional<std::string> read_if_exists(const std::filesystem::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return std::nullopt;
        throw Error(system_message("cannot open " + path.string(), errno));
    }
    OwnedFd owned(fd);
    return read_all(owned.get(), path.string());
}

void write_new(const std::filesystem::path& path, std::string_view content) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) throw Error(system_message("cannot create " + path.string(), errno));
    OwnedFd owned(fd);
    if (!write_all(owned.get(), content) || !owned.close()) {
        int saved = errno;
        ::unlink(path.c_str());
        throw Error(system_message("cannot write " + path.string(), saved));
    }
}

void write_then_rename(const std::filesystem::path& aside, const std::filesystem::path& target,
                       std::string_view content) {
    write_new(aside, content);
    if (::rename(aside.c_str(), target.c_str()) != 0) {
        int saved = errno;
        ::unlink(aside.c_str());
        throw Error(
            system_message("cannot move " + aside.string() + " to " + target.string(), saved));
    }
}

void append(const std::filesystem::path& path, std::string_view content) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) throw Error(system_message("cannot open " + path.string(), errno));
    OwnedFd owned(fd);
    if (!write_all(owned.get(), content) || !owned.close()) {
        throw Error(system_message("cannot append to " + path.string(), errno));
    }
}

std::string ordered_unique_name() {
    static std::atomic<unsigned long> counter{0};
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    unsigned long long nanos = static_cast<unsigned long long>(now.tv_sec) * 1000000000ULL +
                               static_cast<unsigned long long>(now.tv_nsec);
    char name[64];
    std::snprintf(name, sizeof name, "%020llu-%010ld-%06lu", nanos, static_cast<long>(::getpid()),
                  counter.fetch_add(1) % 1000000UL);
    return name;
}

std::string utc_timestamp() {
    std::time_t now = std::time(nullptr);
    std::tm parts{};
    ::gmtime_r(&now, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}

}  // namespace rook::files
