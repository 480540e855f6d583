// A private temporary directory that is removed with everything in it when
// released. Every such directory of the program is known to a registry of
// this module until it is gone, so that a run that is abandoned (interrupted,
// say) can still remove them all, and so that one that cannot be removed is
// not forgotten.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace process {

class TempDir {
public:
    // Creates "<system temp>/.tmpXXXXXX" (6 random letters or digits) with mode
    // 0700, exclusively; TMPDIR is honoured and made absolute. At most 65536
    // names are tried before "too many temporary files exist".
    static base::Result<TempDir> create();
    // The same under a given parent directory (made absolute if relative).
    static base::Result<TempDir> create_in(const std::filesystem::path& parent);

    TempDir(TempDir&& other) noexcept;
    TempDir& operator=(TempDir&& other) noexcept;
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    // Removes the tree. A tree that cannot be removed, even after its
    // directories were made writable, stays behind and is recorded (see
    // retry_failed_temp_dir_removals).
    ~TempDir();

    const std::filesystem::path& path() const noexcept { return path_; }

private:
    explicit TempDir(std::filesystem::path path) : path_(std::move(path)) {}
    void remove() noexcept;

    std::filesystem::path path_;
};

// A temporary directory that could not be removed, and why.
struct Leftover {
    std::filesystem::path path;
    std::string reason;
};

// Tries again to remove the directories whose removal failed, and removes
// any released since the last call that is there again (a process still
// running may have made it anew); returns those that still cannot be removed.
std::vector<Leftover> retry_failed_temp_dir_removals();

// Removes every temporary directory still on disk, live or left behind, and
// from then on refuses to create new ones. Returns what could not be removed.
// For a run that is being abandoned while its tests may still hold theirs.
std::vector<Leftover> remove_all_temp_dirs();

// The system temporary directory: TMPDIR when set and non-empty, else /tmp,
// made absolute against the current working directory. Fails when a relative
// TMPDIR meets a working directory that cannot be read (one that was removed,
// say).
base::Result<std::filesystem::path> system_temp_dir();

}  // namespace process
