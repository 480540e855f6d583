#include "rook/inbox_watch.hpp"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include "base/retry.hpp"
#include "rook/error.hpp"

namespace rook {

namespace {

constexpr std::uint32_t kPerchEvents = IN_DELETE_SELF | IN_MOVE_SELF;
constexpr std::uint32_t kInboxEvents =
    IN_MOVED_TO | IN_CLOSE_WRITE | IN_CREATE | IN_DELETE_SELF | IN_MOVE_SELF;
// Events after which the watched folder no longer is the perch's.
constexpr std::uint32_t kEndEvents = IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT;
// IN_ONLYDIR: a perch replaced by a plain file counts as gone.
constexpr std::uint32_t kWatchFlags = IN_ONLYDIR | IN_DONT_FOLLOW;

// What ran out, for the limits a user can raise.
std::string limit_hint(int errno_value) {
    if (errno_value == ENOSPC) {
        return " (the system's limit of inotify watches is reached: "
               "/proc/sys/fs/inotify/max_user_watches)";
    }
    if (errno_value == EMFILE) {
        return " (the limit of inotify instances, /proc/sys/fs/inotify/max_user_instances, "
               "or of open files is reached)";
    }
    return "";
}

}  // namespace

InboxWatch::InboxWatch() {
    fd_ = ::inotify_init1(IN_CLOEXEC);
    if (fd_ < 0) {
        int saved = errno;
        throw Error(system_message("cannot watch the inbox (inotify_init1)", saved) +
                    limit_hint(saved));
    }
}

InboxWatch::~InboxWatch() { ::close(fd_); }

void InboxWatch::watch(const std::filesystem::path& perch_dir, const std::filesystem::path& inbox) {
    perch_watch_ = ::inotify_add_watch(fd_, perch_dir.c_str(), kPerchEvents | kWatchFlags);
    if (perch_watch_ >= 0) {
        inbox_watch_ = ::inotify_add_watch(fd_, inbox.c_str(), kInboxEvents | kWatchFlags);
    }
    if (perch_watch_ < 0 || inbox_watch_ < 0) {
        int saved = errno;
        if (saved != ENOENT && saved != ENOTDIR) {
            throw Error(system_message("cannot watch " + inbox.string(), saved) +
                        limit_hint(saved));
        }
        gone_ = true;
    }
}

bool InboxWatch::wait_for_change() {
    if (gone_) {
        return false;
    }
    alignas(inotify_event) char buffer[4096];
    const ssize_t got = base::retry_on_eintr([&] { return ::read(fd_, buffer, sizeof buffer); });
    if (got < 0) {
        throw Error(system_message("cannot read inbox events", errno));
    }

    for (ssize_t offset = 0; offset < got;) {
        inotify_event event;
        std::memcpy(&event, buffer + offset, sizeof event);
        bool ours = event.wd == perch_watch_ || event.wd == inbox_watch_;
        if (ours && (event.mask & kEndEvents) != 0) {
            gone_ = true;
        }
        offset += static_cast<ssize_t>(sizeof(inotify_event) + event.len);
    }
    return !gone_;
}

}  // namespace rook
