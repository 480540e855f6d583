// File operations the stores share. Everything inside the tool's home goes
// through Dir: an open folder whose operations work relative to it and never
// follow a symbolic link in the names they are given, so a link planted in a
// perch cannot lead a read, a write or a deletion out of the home. Names sort
// in creation order where the stores need it.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/fd.hpp"

namespace rook::files {

// Largest record the tool reads (a perch's info.json and signoff.json, a
// sender note, the host's list of live agent ids). A larger file counts as
// unreadable, so that a huge file can make no command slow or exhaust memory.
inline constexpr std::size_t kMaxRecordSize = std::size_t{64} * 1024;

// What a name in a folder stands for, the link itself when it is one.
enum class Kind { missing, folder, file, link, other };

class Dir {
public:
    // Opens the folder at `path`, following symbolic links along the path:
    // above the tool's own folders they are the user's layout (a home or a
    // data folder moved elsewhere on purpose). Nothing when it does not exist.
    // Throws rook::Error when it is not a folder or cannot be opened.
    static std::optional<Dir> open(const std::filesystem::path& path);
    // As open(), creating the folder and its missing parents first.
    static Dir open_or_create(const std::filesystem::path& path);

    // The path the folder was opened by, for messages and for watches.
    const std::filesystem::path& path() const noexcept { return path_; }
    std::filesystem::path path_of(std::string_view name) const { return path_ / std::string(name); }
    int fd() const noexcept { return fd_.get(); }

    // Whether this open folder is the one at `path` now (not followed when a
    // link): false once it was moved away, replaced or deleted.
    bool is_at(const std::filesystem::path& path) const;

    Kind kind(std::string_view name) const;
    // Every name in the folder but "." and "..", unsorted.
    std::vector<std::string> names() const;

    // The subfolder `name`; nothing when it does not exist. Throws
    // rook::Error when `name` is a symbolic link or not a folder.
    std::optional<Dir> sub(std::string_view name) const;
    // The subfolder `name`, created first when missing; `created` (when
    // given) tells whether this call created it. Throws as sub() does.
    Dir make_sub(std::string_view name, bool* created = nullptr) const;

    // The whole file `name`, or nothing when it does not exist. Throws
    // rook::Error when it is a symbolic link, not a plain file, or larger
    // than `limit` bytes.
    std::optional<std::string> read(
        std::string_view name, std::size_t limit = std::numeric_limits<std::size_t>::max()) const;
    // Creates `name`, which must not exist, with `content`. On failure the
    // partial file is removed.
    void write_new(std::string_view name, std::string_view content) const;
    // Replaces `name` whole: the content is written to a hidden file beside
    // it and renamed over it, so readers see the old or the whole new file.
    // A symbolic link at `name` is replaced, never followed.
    void replace(std::string_view name, std::string_view content) const;
    // Appends `content` to `name` (created when missing) with O_APPEND.
    void append(std::string_view name, std::string_view content) const;
    // Creates the empty file `name` when it is missing; an existing file is
    // left as it is.
    void touch(std::string_view name) const;

    // Renames `name` to `to_name` in the folder `to`. False when `name` no
    // longer exists.
    bool move(std::string_view name, const Dir& to, std::string_view to_name) const;
    // Removes the file or link `name`; false when it did not exist.
    bool remove_file(std::string_view name) const;
    // Removes the folder `name` only when it is empty; false otherwise.
    bool remove_empty(std::string_view name) const;
    // Removes `name` with everything in it. Links are removed, never
    // followed; entries that appear meanwhile (a writer that still had the
    // folder open) are removed as well. False when `name` did not exist.
    bool remove_tree(std::string_view name) const;

private:
    Dir(base::Fd fd, std::filesystem::path path, dev_t device, ino_t inode)
        : fd_(std::move(fd)), path_(std::move(path)), device_(device), inode_(inode) {}
    static Dir adopt(base::Fd fd, std::filesystem::path path);

    base::Fd fd_;
    std::filesystem::path path_;
    dev_t device_;
    ino_t inode_;
};

// The whole file at `path`, following links (for files outside the tool's
// home); nothing when it does not exist. Throws rook::Error when it is not a
// plain file or larger than `limit` bytes.
std::optional<std::string> read_file(const std::filesystem::path& path, std::size_t limit);

// A name unique on this machine that sorts after every name this function
// returned earlier on this machine (up to clock steps): nanoseconds since the
// epoch, process id and a per-process counter, all zero-padded.
std::string ordered_unique_name();

// Current UTC time as "YYYY-MM-DDTHH:MM:SSZ".
std::string utc_timestamp();

}  // namespace rook::files
