/*
 * Reproduces a directory tree entry by entry with plain system calls, and goes on past an entry
 * that fails instead of giving up the whole copy. copy() examines an entry and hands it to the
 * routine for its kind; copy_folder() calls copy() again for the names it lists. One TreeCopy
 * serves the whole walk and gathers the notes, which copy_tree() takes out once the walk is over.
 */
#include "harness/keep/home_copy.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "base/error_text.hpp"
#include "base/fd.hpp"
#include "base/io.hpp"
#include "base/retry.hpp"

namespace harness {
namespace {

class TreeCopy {
public:
    explicit TreeCopy(std::filesystem::path root) : root_(std::move(root)) {}

    // Moves the notes out, so it is called once, after the copy.
    std::vector<std::string> take_notes() { return std::move(notes_); }

    // copy() and copy_folder() call each other as deep as the tree goes.
    // NOLINTNEXTLINE(misc-no-recursion)
    void copy(const std::filesystem::path& from, const std::filesystem::path& to) {
        struct stat info {};
        if (::lstat(from.c_str(), &info) != 0) {
            note(from, base::error_text(base::errno_code(errno)));
            return;
        }
        // lstat() does not follow, so a link to a folder counts as a link here and a cycle of
        // links cannot make the recursion endless.
        if (S_ISLNK(info.st_mode)) {
            copy_link(from, to);
        } else if (S_ISDIR(info.st_mode)) {
            copy_folder(from, to, info.st_mode);
        } else if (S_ISREG(info.st_mode)) {
            copy_file(from, to, info.st_mode);
        } else {
            note(from, S_ISFIFO(info.st_mode)   ? "a named pipe"
                       : S_ISSOCK(info.st_mode) ? "a socket"
                                                : "a device");
        }
    }

private:
    void note(const std::filesystem::path& entry, const std::string& why) {
        // With the root /tmp/h, the entry /tmp/h/a/b is named 'a/b'; the root itself comes out as
        // "." and is worded "the home".
        const std::string inside = entry.lexically_relative(root_).string();
        notes_.push_back("left out of the copy: " +
                         (inside == "." ? std::string("the home") : "'" + inside + "'") + " (" +
                         why + ")");
    }

    void copy_link(const std::filesystem::path& from, const std::filesystem::path& to) {
        std::error_code error;
        // The target is carried over as text and not looked up: a dangling link copies well, and
        // an absolute one still points where it did.
        const std::filesystem::path target = std::filesystem::read_symlink(from, error);
        if (!error) {
            std::filesystem::create_symlink(target, to, error);
        }
        if (error) {
            note(from, "a link: " + error.message());
        }
    }

    // NOLINTNEXTLINE(misc-no-recursion)
    void copy_folder(const std::filesystem::path& from, const std::filesystem::path& to,
                     mode_t mode) {
        // The copy belongs to the owner alone while it is filled, since a read-only folder could
        // not take its entries. The source's mode is set last, with the owner's rights added: 0555
        // ends as 0755.
        if (::mkdir(to.c_str(), S_IRWXU) != 0) {
            note(from, "cannot make its copy: " + base::error_text(base::errno_code(errno)));
            return;
        }
        DIR* listing = ::opendir(from.c_str());
        if (listing == nullptr) {
            note(from, base::error_text(base::errno_code(errno)));
        } else {
            // The names are gathered and the listing closed before going deeper, so open listings
            // do not pile up with the depth of the tree. Sorting makes the order of the notes
            // independent of the file system's.
            std::vector<std::string> names;
            while (const dirent* found = ::readdir(listing)) {
                const std::string_view name = found->d_name;
                if (name != "." && name != "..") {
                    names.emplace_back(name);
                }
            }
            ::closedir(listing);
            std::sort(names.begin(), names.end());
            for (const std::string& name : names) {
                copy(from / name, to / name);
            }
        }
        ::chmod(to.c_str(), (mode & 07777) | S_IRWXU);
    }

    void copy_file(const std::filesystem::path& from, const std::filesystem::path& to,
                   mode_t mode) {
        // O_NOFOLLOW and O_NONBLOCK: should the entry have turned into a link or
        // a pipe since it was looked at, it is neither followed nor waited on.
        const base::Fd source(base::retry_on_eintr(
            [&] { return ::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK); }));
        if (!source.valid()) {
            note(from, base::error_text(base::errno_code(errno)));
            return;
        }
        // The whole file is read into memory before its copy is created, so an unreadable one
        // leaves no empty file behind.
        std::string bytes;
        if (const std::error_code error = base::read_all(source.get(), bytes)) {
            note(from, base::error_text(error));
            return;
        }
        base::Fd copy(base::retry_on_eintr([&] {
            return ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                          (mode & 0777) | S_IRUSR | S_IWUSR);
        }));
        if (!copy.valid()) {
            note(from, "cannot make its copy: " + base::error_text(base::errno_code(errno)));
            return;
        }
        std::error_code error = base::write_all(copy.get(), bytes);
        // Closing can report a write error that write_all() did not see. The earlier error wins if
        // both fail.
        if (const auto closed = copy.close(); !error && !closed) {
            error = base::errno_code(closed.error().code());
        }
        if (error) {
            note(from, "cannot write its copy: " + base::error_text(error));
        }
        ::chmod(to.c_str(), mode & 07777);
    }

    const std::filesystem::path root_;
    std::vector<std::string> notes_;
};

}  // namespace

std::vector<std::string> copy_tree(const std::filesystem::path& from,
                                   const std::filesystem::path& to) {
    TreeCopy tree(from);
    tree.copy(from, to);
    return tree.take_notes();
}

}  // namespace harness
