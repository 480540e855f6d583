// Waiting for a perch's inbox to change, without polling: inotify watches on
// the inbox (new files) and on the perch folder itself (removal or move).
#pragma once

#include <filesystem>

namespace rook {

class InboxWatch {
public:
    // Creates the inotify instance, before anything else is done, so that a
    // poller the system cannot serve fails before it creates a perch.
    // Throws rook::Error naming the limit when the system refuses.
    InboxWatch();
    InboxWatch(const InboxWatch&) = delete;
    InboxWatch& operator=(const InboxWatch&) = delete;
    ~InboxWatch();

    // Watches the perch folder and its inbox; links are not followed. Throws
    // rook::Error naming the limit when the system refuses a watch; a perch
    // or inbox that is already gone shows as gone().
    void watch(const std::filesystem::path& perch_dir, const std::filesystem::path& inbox);

    // Blocks until a file lands in the inbox or the perch goes away. Returns
    // false once the perch folder or its inbox was removed or moved.
    bool wait_for_change();

    bool gone() const noexcept { return gone_; }

private:
    int fd_ = -1;
    int perch_watch_ = -1;
    int inbox_watch_ = -1;
    bool gone_ = false;
};

}  // namespace rook
