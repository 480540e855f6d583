// Writing a document so that a failure to finish it leaves an earlier file of
// its name as it was: the bytes go to a new file beside it, which takes its
// place only once it is complete.
#pragma once

#include <filesystem>
#include <string_view>
#include <system_error>

#include "base/fd.hpp"
#include "base/result.hpp"

namespace base {

// Why a file could not be written at `path` by a StagedFile, found without
// making, opening or changing anything: `path` is a folder, its folder is
// missing or not a folder, or one of them may not be written. Empty when
// nothing speaks against it.
std::error_code check_file_destination(const std::filesystem::path& path);

class StagedFile {
public:
    // Makes the new file beside `path` (beside the file a link at `path`
    // names), with the mode of the file it will replace, or the mode a new
    // file gets. The error is the system's.
    static Result<StagedFile> create(const std::filesystem::path& path);

    StagedFile(StagedFile&& other) noexcept;
    StagedFile& operator=(StagedFile&&) = delete;
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;
    // Removes the new file unless it was moved into place.
    ~StagedFile();

    std::error_code write(std::string_view bytes);
    // Closes the new file and moves it into place, once.
    std::error_code commit();

private:
    StagedFile(std::filesystem::path target, std::filesystem::path staged, Fd fd)
        : target_(std::move(target)), staged_(std::move(staged)), fd_(std::move(fd)) {}

    std::filesystem::path target_;
    std::filesystem::path staged_;  // empty once moved into place or handed on
    Fd fd_;
};

}  // namespace base
