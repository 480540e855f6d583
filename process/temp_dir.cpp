#include "process/temp_dir.hpp"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>
#include <system_error>
#include <utility>

#include "process/detail/unique_dir.hpp"

namespace process {
namespace {

constexpr std::size_t kMaxNameAttempts = 65536;
// Removes the tree at `entry` one directory at a time, holding one descriptor
// at most, and gives each directory back the rights its owner needs to empty
// it. Symbolic links are removed, never followed. Returns 0, or the errno of
// the first failure. Recursive on purpose: it goes as deep as the tree does.
// NOLINTNEXTLINE(misc-no-recursion)
int remove_stubbornly(const std::filesystem::path& entry) {
    struct stat info {};
    if (::lstat(entry.c_str(), &info) != 0) {
        return errno == ENOENT ? 0 : errno;
    }
    if (!S_ISDIR(info.st_mode)) {
        return ::unlink(entry.c_str()) == 0 || errno == ENOENT ? 0 : errno;
    }
    ::chmod(entry.c_str(), (info.st_mode & 07777) | S_IRWXU);
    std::vector<std::string> names;
    if (DIR* listing = ::opendir(entry.c_str())) {
        while (const dirent* found = ::readdir(listing)) {
            const std::string_view name = found->d_name;
            if (name != "." && name != "..") {
                names.emplace_back(name);
            }
        }
        ::closedir(listing);
    }
    int first_failure = 0;
    for (const std::string& name : names) {
        if (const int failure = remove_stubbornly(entry / name);
            failure != 0 && first_failure == 0) {
            first_failure = failure;
        }
    }
    if (::rmdir(entry.c_str()) != 0 && errno != ENOENT && first_failure == 0) {
        first_failure = errno;
    }
    return first_failure;
}

// Removes the tree; the reason when some of it is still there afterwards.
// The second way copes with a tree whose owner took away its rights and with
// a program short of descriptors (the first holds one per level).
std::optional<std::string> remove_tree(const std::filesystem::path& dir) {
    std::error_code error;
    std::filesystem::remove_all(dir, error);
    if (!error) {
        return std::nullopt;
    }
    if (const int failure = remove_stubbornly(dir); failure != 0) {
        return std::generic_category().message(failure);
    }
    return std::nullopt;
}

// The directories of this program that may still be on disk: live ones, and
// those whose removal failed.
class Registry {
public:
    bool admit(const std::filesystem::path& dir) {
        const std::lock_guard lock(mutex_);
        if (refusing_) {
            return false;
        }
        live_.insert(dir);
        return true;
    }

    // Removes a released directory, noting it when that fails.
    void release(const std::filesystem::path& dir) {
        const std::optional<std::string> failure = remove_tree(dir);
        const std::lock_guard lock(mutex_);
        live_.erase(dir);
        released_.insert(dir);
        if (failure) {
            failed_[dir] = *failure;
        }
    }

    // Also looks again at every directory released so far: a process that
    // was still running when its directory went may have made it anew.
    std::vector<Leftover> retry_failed() {
        std::map<std::filesystem::path, std::string> again;
        {
            const std::lock_guard lock(mutex_);
            again.swap(failed_);
            for (const std::filesystem::path& dir : released_) {
                std::error_code error;
                if (!live_.contains(dir) && std::filesystem::symlink_status(dir, error).type() !=
                                                std::filesystem::file_type::not_found) {
                    again.emplace(dir, std::string());
                }
            }
            released_.clear();
        }
        return retry(again);
    }

    std::vector<Leftover> remove_all() {
        std::map<std::filesystem::path, std::string> all;
        {
            const std::lock_guard lock(mutex_);
            refusing_ = true;
            all.swap(failed_);
            for (const std::filesystem::path& dir : live_) {
                all.emplace(dir, std::string());
            }
            for (const std::filesystem::path& dir : released_) {
                all.emplace(dir, std::string());
            }
            live_.clear();
            released_.clear();
        }
        return retry(all);
    }

private:
    std::vector<Leftover> retry(const std::map<std::filesystem::path, std::string>& dirs) {
        std::vector<Leftover> left;
        for (const auto& [dir, earlier] : dirs) {
            // A test that still holds its directory may be writing into it
            // while it goes; a few tries see the end of that.
            std::optional<std::string> failure;
            for (int attempt = 0; attempt < 3; ++attempt) {
                failure = remove_tree(dir);
                if (!failure) {
                    break;
                }
            }
            if (failure) {
                left.push_back(Leftover{dir, *failure});
            }
        }
        const std::lock_guard lock(mutex_);
        for (const Leftover& leftover : left) {
            failed_[leftover.path] = leftover.reason;
        }
        return left;
    }

    std::mutex mutex_;
    std::set<std::filesystem::path> live_;
    std::set<std::filesystem::path> released_;  // since the last retry
    std::map<std::filesystem::path, std::string> failed_;
    bool refusing_ = false;
};

Registry& temp_dir_registry() {
    // Never destroyed: a temporary directory may be released during exit.
    static auto* const instance = new Registry;
    return *instance;
}

}  // namespace

std::vector<Leftover> retry_failed_temp_dir_removals() {
    return temp_dir_registry().retry_failed();
}

std::vector<Leftover> remove_all_temp_dirs() { return temp_dir_registry().remove_all(); }

base::Result<std::filesystem::path> system_temp_dir() {
    const char* configured = std::getenv("TMPDIR");
    const std::filesystem::path chosen =
        configured != nullptr && *configured != '\0' ? std::filesystem::path(configured) : "/tmp";
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(chosen, error);
    if (error) {
        return base::Error("cannot locate the temporary directory", error.value());
    }
    return absolute;
}

base::Result<TempDir> TempDir::create() {
    base::Result<std::filesystem::path> parent = system_temp_dir();
    if (!parent) {
        return parent.error();
    }
    return create_in(parent.value());
}

base::Result<TempDir> TempDir::create_in(const std::filesystem::path& parent) {
    std::error_code error;
    const std::filesystem::path absolute_parent = std::filesystem::absolute(parent, error);
    if (error) {
        return base::Error("cannot locate '" + parent.string() + "': " + error.message());
    }
    base::Result<std::filesystem::path> created =
        detail::create_unique_dir(absolute_parent, detail::random_temp_name, kMaxNameAttempts);
    if (!created) {
        return created.error();
    }
    if (!temp_dir_registry().admit(created.value())) {
        ::rmdir(created.value().c_str());
        return base::Error("cannot create a temporary directory in '" + absolute_parent.string() +
                           "': the program is ending");
    }
    return TempDir(std::move(created).value());
}

TempDir::TempDir(TempDir&& other) noexcept : path_(std::exchange(other.path_, {})) {}

TempDir& TempDir::operator=(TempDir&& other) noexcept {
    if (this != &other) {
        remove();
        path_ = std::exchange(other.path_, {});
    }
    return *this;
}

TempDir::~TempDir() { remove(); }

void TempDir::remove() noexcept {
    if (!path_.empty()) {
        // Whatever cannot be removed (a folder a background child is still
        // filling, say) stays behind, recorded; a failed clean-up must not
        // change a test's outcome.
        try {
            temp_dir_registry().release(path_);
        } catch (...) {
            std::error_code ignored;
            std::filesystem::remove_all(path_, ignored);
        }
        path_.clear();
    }
}

}  // namespace process
