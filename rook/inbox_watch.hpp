// Waiting for a perch's inbox to change, without polling: inotify watches on
// the inbox (new files) and on the perch folder itself (removal or move).
#pragma once

#include <filesystem>

namespace rook {

class InboxWatch {
public:
    // Establishes both watches. Throws rook::Error when inotify is not
    // available; a perch or inbox that is already gone shows as gone().
    InboxWatch(const std::filesystem::path& perch_dir, const std::filesystem::path& inbox);
    InboxWatch(const InboxWatch&) = delete;
    InboxWatch& operator=(const InboxWatch&) = delete;
    ~InboxWatch();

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
