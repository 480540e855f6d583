// A private temporary directory that is removed with everything in it when released.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>

#include "process/result.hpp"

namespace process {

class TempDir {
public:
    // Creates "<system temp>/.tmpXXXXXX" (6 random letters or digits) with mode
    // 0700, exclusively; TMPDIR is honoured and made absolute. At most 65536
    // names are tried before "too many temporary files exist".
    static Result<TempDir> create();
    // The same under a given parent directory (made absolute if relative).
    static Result<TempDir> create_in(const std::filesystem::path& parent);

    TempDir(TempDir&& other) noexcept;
    TempDir& operator=(TempDir&& other) noexcept;
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    // Removes the tree; errors are ignored.
    ~TempDir();

    const std::filesystem::path& path() const noexcept { return path_; }

private:
    explicit TempDir(std::filesystem::path path) : path_(std::move(path)) {}
    void remove() noexcept;

    std::filesystem::path path_;
};

// The system temporary directory: TMPDIR when set and non-empty, else /tmp,
// made absolute against the current working directory. Throws
// std::filesystem::filesystem_error when a relative TMPDIR meets an
// unreadable working directory.
std::filesystem::path system_temp_dir();

namespace detail {

// ".tmp" and 6 characters drawn from A-Z, a-z and 0-9. Thread-safe.
std::string random_temp_name();

// Creates `parent`/<name> with mode 0700 for the first name from `draw_name`
// that is not taken, trying at most `attempts` names. Any failure other than
// a taken name is reported at once.
Result<std::filesystem::path> create_unique_dir(const std::filesystem::path& parent,
                                                const std::function<std::string()>& draw_name,
                                                std::size_t attempts);

}  // namespace detail
}  // namespace process
