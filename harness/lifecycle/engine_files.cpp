/*
 * Makes or refreshes a file that signals something by its presence or time, and ties one such file
 * to an object's lifetime. PrematureExitFile holds the path, and a non-empty path means the file
 * is still its to remove.
 */
#include "harness/lifecycle/engine_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "base/fd.hpp"

namespace harness {

base::Result<base::Done> touch_file(const std::string& path, const std::string& what) {
    base::Fd file(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY, 0644));
    if (!file.valid()) {
        return base::Error("cannot make " + what, errno);
    }
    // Opening an existing file does not change its times, so they are set here; a null argument
    // means now.
    if (::futimens(file.get(), nullptr) != 0) {
        return base::Error("cannot touch " + what, errno);
    }
    if (auto closed = file.close(); !closed) {
        return base::Error("cannot touch " + what, closed.error().code());
    }
    return base::Done{};
}

base::Result<PrematureExitFile> PrematureExitFile::make(std::string path, const std::string& what) {
    if (auto made = touch_file(path, what); !made) {
        return made.error();
    }
    return PrematureExitFile(std::move(path));
}

PrematureExitFile::PrematureExitFile(PrematureExitFile&& other) noexcept
    : path_(std::exchange(other.path_, {})) {}

PrematureExitFile::~PrematureExitFile() { remove(); }

void PrematureExitFile::remove() noexcept {
    if (!path_.empty()) {
        (void)::unlink(path_.c_str());
        path_.clear();
    }
}

}  // namespace harness
