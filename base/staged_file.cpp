/*
 * Replaces a file as a whole: the bytes go to a new file beside the target, and commit() closes it
 * and renames it over the target, so that a reader of the path finds the old content or the new,
 * not a mixture. Until that rename succeeds the object owns the new file's name, and its
 * destructor unlinks it. After create(), write() may be called repeatedly; once commit() has
 * closed the descriptor, both calls answer EBADF.
 */
#include "base/staged_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <utility>

#include "base/error_text.hpp"
#include "base/io.hpp"
#include "base/retry.hpp"

namespace base {
namespace {

std::error_code last_error() { return errno_code(errno); }

std::filesystem::path folder_of(const std::filesystem::path& path) {
    const std::filesystem::path folder = path.parent_path();
    // A bare name such as "a.txt" has an empty parent, which means the current folder.
    return folder.empty() ? std::filesystem::path(".") : folder;
}

// The file that writing `path` means: the one a link names, else `path`.
std::filesystem::path target_of(const std::filesystem::path& path) {
    std::error_code error;
    if (!std::filesystem::is_symlink(path, error)) {
        return path;
    }
    // A rename onto a link would replace the link itself and leave the file it names unchanged.
    const std::filesystem::path resolved = std::filesystem::weakly_canonical(path, error);
    return error ? path : resolved;
}

// Numbers the new files of this process, so that two never share a name.
constinit std::atomic<unsigned long> last_staged{0};

}  // namespace

std::error_code check_file_destination(const std::filesystem::path& path) {
    const std::filesystem::path target = target_of(path);
    struct stat file {};
    if (::stat(target.c_str(), &file) == 0) {
        if (S_ISDIR(file.st_mode)) {
            return errno_code(EISDIR);
        }
        if (::access(target.c_str(), W_OK) != 0) {
            return last_error();
        }
    } else if (errno != ENOENT) {
        return last_error();
    }
    const std::filesystem::path folder = folder_of(target);
    struct stat holder {};
    if (::stat(folder.c_str(), &holder) != 0) {
        return last_error();
    }
    if (!S_ISDIR(holder.st_mode)) {
        return errno_code(ENOTDIR);
    }
    // The folder matters even when the target is writable, since the new file is created and
    // renamed in it.
    if (::access(folder.c_str(), W_OK | X_OK) != 0) {
        return last_error();
    }
    return {};
}

Result<StagedFile> StagedFile::create(const std::filesystem::path& path) {
    const std::filesystem::path target = target_of(path);
    if (const std::error_code unusable = check_file_destination(target)) {
        return Error(error_text(unusable));
    }
    // A file that is replaced keeps its mode; a new one gets what the umask
    // leaves of 0666, as any file the program makes.
    struct stat earlier {};
    const bool replaces = ::stat(target.c_str(), &earlier) == 0;
    for (;;) {
        // For out/a.txt in process 42 the first name is out/.a.txt.42-1.new. Staying in the
        // target's folder keeps the rename within one file system.
        const std::filesystem::path staged =
            folder_of(target) /
            ("." + target.filename().string() + "." + std::to_string(::getpid()) + "-" +
             std::to_string(last_staged.fetch_add(1) + 1) + ".new");
        Fd fd(retry_on_eintr([&] {
            return ::open(staged.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                          0666);
        }));
        if (!fd.valid()) {
            if (errno == EEXIST) {
                continue;  // left by an earlier process of the same number
            }
            return Error(error_text(last_error()));
        }
        // The mode given to open() is cut by the umask, so the earlier one is set afterwards; the
        // mask drops the file type, turning 0100644 into 0644.
        if (replaces && ::fchmod(fd.get(), earlier.st_mode & 07777) != 0) {
            // Saved before unlink(), which may change errno.
            const std::error_code error = last_error();
            (void)::unlink(staged.c_str());
            return Error(error_text(error));
        }
        return StagedFile(target, staged, std::move(fd));
    }
}

// Emptying the other's staged_ ends its duty to unlink, so that its destructor leaves the new
// owner's file alone.
StagedFile::StagedFile(StagedFile&& other) noexcept
    : target_(std::move(other.target_)),
      staged_(std::exchange(other.staged_, {})),
      fd_(std::move(other.fd_)) {}

StagedFile::~StagedFile() {
    if (!staged_.empty()) {
        (void)::unlink(staged_.c_str());
    }
}

std::error_code StagedFile::write(std::string_view bytes) {
    if (!fd_.valid()) {
        return errno_code(EBADF);
    }
    return write_all(fd_.get(), bytes);
}

std::error_code StagedFile::commit() {
    if (!fd_.valid() || staged_.empty()) {
        return errno_code(EBADF);
    }
    // Closed before the rename, so that an error which only close() reports leaves the target
    // untouched.
    if (const auto closed = fd_.close(); !closed) {
        return errno_code(closed.error().code());
    }
    if (::rename(staged_.c_str(), target_.c_str()) != 0) {
        return last_error();
    }
    // The staged name no longer exists, and an empty one tells the destructor that there is
    // nothing to remove.
    staged_.clear();
    return {};
}

}  // namespace base
