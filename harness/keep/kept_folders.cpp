/*
 * Judges whether a directory can take the folders of failed tests, clears out those of earlier
 * runs and makes new ones. prepare_keep_dir() comes first, running check_keep_dir() before it
 * changes anything; make_kept_folder() then adds folders under the directory it left ready. They
 * rely on a marker file: make_marked_folder() puts one in each folder it makes, and
 * not_kept_by_program() asks for it before a folder is removed or added to.
 */
#include "harness/keep/kept_folders.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "base/error_text.hpp"
#include "base/fd.hpp"
#include "base/io.hpp"
#include "base/retry.hpp"

namespace harness {
namespace {

// For people to read: not_kept_by_program() looks at the marker's name and file type, not at this
// text.
constexpr std::string_view kMarkText =
    "native_rook kept this folder for a test that failed. A later run with --keep-failed\n"
    "that selects the test removes it; the program removes nothing it did not write.\n";

bool all_digits(std::string_view name) {
    // std::all_of() is true for an empty range, so without the first test "home-" and "attempt-"
    // would pass as numbered names.
    return !name.empty() &&
           std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// What the program writes into a kept folder, besides folders of repetitions.
bool written_by_program(std::string_view name) {
    // These are accepted by name alone. What lies inside a home is not examined, as a test may
    // leave anything there.
    if (name == kKeptMark || name == "transcript.txt" || name == "replay.sh" || name == "home") {
        return true;
    }
    // "home-2" passes; "home-" and "home-old" do not.
    return name.starts_with("home-") && all_digits(name.substr(5));
}

// "attempt-2": the folder of a failed attempt, with --retries.
bool attempt_folder_name(std::string_view name) {
    constexpr std::string_view kPrefix = "attempt-";
    return name.starts_with(kPrefix) && all_digits(name.substr(kPrefix.size()));
}

std::string in_quotes(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

// Why `folder` is not one the program kept (with `repetitions`, one that may
// hold the folders of repetitions), or nothing when it is.
// Recursive twice at most: a test's folder holds the folders of its
// repetitions, and either may hold the folders of failed attempts.
// NOLINTNEXTLINE(misc-no-recursion)
std::optional<std::string> not_kept_by_program(const std::filesystem::path& folder,
                                               bool repetitions) {
    std::error_code error;
    const auto status = std::filesystem::symlink_status(folder, error);
    if (error) {
        return error.message();
    }
    // symlink_status() does not follow, so a link to a genuine kept folder is refused here rather
    // than taken for the folder.
    if (status.type() == std::filesystem::file_type::symlink) {
        return "it is a symbolic link";
    }
    if (status.type() != std::filesystem::file_type::directory) {
        return "it is not a folder";
    }
    // A link or a folder bearing the marker's name does not count.
    if (std::filesystem::symlink_status(folder / kKeptMark, error).type() !=
        std::filesystem::file_type::regular) {
        return "it has no " + std::string(kKeptMark) + " file";
    }
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (written_by_program(name)) {
            continue;
        }
        // The nested call passes false, so run numbers are accepted at the outer level only:
        // "3/attempt-1" is fine, while "3/4" gives "its '3': it holds '4', which native_rook did
        // not write".
        if ((repetitions && all_digits(name)) || attempt_folder_name(name)) {
            if (auto why = not_kept_by_program(it->path(), false)) {
                return "its " + in_quotes(name) + ": " + *why;
            }
            continue;
        }
        return "it holds " + in_quotes(name) + ", which native_rook did not write";
    }
    // A failed listing also ends the loop. Without this test, a folder read only in part would
    // pass as one the program kept.
    if (error) {
        return error.message();
    }
    return std::nullopt;
}

bool usable_as_folder_name(std::string_view name) {
    // A "/" or ".." in the name would lead to some other place than a folder directly in the
    // directory. The length 2 keeps the NUL in the set of characters, where a plain literal would
    // end at it.
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
}

base::Result<base::Done> make_marked_folder(const std::filesystem::path& folder) {
    // mkdir() fails on a folder that is already there, so one that came from elsewhere is not
    // given the marker.
    if (::mkdir(folder.c_str(), 0755) != 0) {
        return base::Error("cannot make the folder " + in_quotes(folder), errno);
    }
    return write_kept_file(folder / kKeptMark, kMarkText, 0644);
}

// Why the missing folder `dir` could not be made with its missing parents:
// the nearest one that is there is no folder, or may not be written.
std::error_code cannot_make_folder(const std::filesystem::path& dir) {
    std::error_code error;
    std::filesystem::path at = std::filesystem::absolute(dir, error).lexically_normal();
    if (error) {
        return error;
    }
    // "/srv/kept/" has an empty last part, and its parent is "/srv/kept". Without this step the
    // loop would begin at the directory itself instead of at its parent.
    if (!at.has_filename()) {
        at = at.parent_path();  // a trailing separator
    }
    // Climbs to the nearest parent that exists: for /a/b/c with only /a there, /a/b is passed over
    // and /a is judged.
    while (at.has_relative_path()) {
        at = at.parent_path();
        // Links are followed here, so a parent reached through a link is accepted, unlike the
        // directory itself in check_keep_dir().
        const auto status = std::filesystem::status(at, error);
        if (status.type() == std::filesystem::file_type::not_found) {
            continue;
        }
        if (error) {
            return error;
        }
        if (status.type() != std::filesystem::file_type::directory) {
            return base::errno_code(ENOTDIR);
        }
        // Making an entry in a folder takes both the right to write and the right to search it.
        if (::access(at.c_str(), W_OK | X_OK) != 0) {
            return base::errno_code(errno);
        }
        return {};
    }
    return {};
}

}  // namespace

std::filesystem::path kept_folder_of(const std::filesystem::path& dir, std::string_view test,
                                     std::optional<std::size_t> repetition,
                                     std::optional<std::size_t> attempt) {
    // For the test "t" in "kept", repetition 3 and attempt 2 give kept/t/3/attempt-2, attempt 2
    // alone gives kept/t/attempt-2, and neither gives kept/t.
    std::filesystem::path folder = dir / std::string(test);
    if (repetition) {
        folder /= std::to_string(*repetition);
    }
    if (attempt) {
        folder /= "attempt-" + std::to_string(*attempt);
    }
    return folder;
}

base::Result<base::Done> check_keep_dir(const std::filesystem::path& dir,
                                        std::span<const TestDesc* const> selected) {
    const std::string refused = "cannot keep failed tests in " + in_quotes(dir) + ": ";
    std::error_code error;
    const auto status = std::filesystem::symlink_status(dir, error);
    if (status.type() == std::filesystem::file_type::symlink) {
        return base::Error(refused +
                           "it is a symbolic link; name the folder it points to, or another one");
    }
    // Tested ahead of `error`, because a missing path may set that as well, and here it is no
    // failure as long as the directory can be made.
    const bool missing = status.type() == std::filesystem::file_type::not_found;
    if (missing) {
        if (const std::error_code unmakeable = cannot_make_folder(dir)) {
            return base::Error(refused + "cannot make it: " + unmakeable.message());
        }
    } else if (error) {
        return base::Error(refused + error.message());
    } else if (status.type() != std::filesystem::file_type::directory) {
        return base::Error(refused + "it is not a folder");
    } else if (::access(dir.c_str(), W_OK | X_OK) != 0) {
        return base::Error(refused + base::error_text(base::errno_code(errno)));
    }

    for (const TestDesc* test : selected) {
        if (!usable_as_folder_name(test->name)) {
            return base::Error(refused + "the test name '" + std::string(test->name) +
                               "' cannot be a folder name");
        }
        const std::filesystem::path folder = dir / std::string(test->name);
        // With the directory missing there are no folders to examine, but the loop still runs so
        // that an unusable test name is refused.
        if (missing || std::filesystem::symlink_status(folder, error).type() ==
                           std::filesystem::file_type::not_found) {
            continue;
        }
        if (const auto why = not_kept_by_program(folder, true)) {
            return base::Error(refused + in_quotes(folder) +
                               " is not a folder that native_rook kept (" + *why +
                               "); move it away, or name another folder");
        }
    }
    return base::Done{};
}

base::Result<base::Done> prepare_keep_dir(const std::filesystem::path& dir,
                                          std::span<const TestDesc* const> selected) {
    // The whole selection is checked before the first removal, so a refusal over the last test
    // leaves the folders of the others in place.
    if (auto usable = check_keep_dir(dir, selected); !usable) {
        return usable.error();
    }
    const std::string refused = "cannot keep failed tests in " + in_quotes(dir) + ": ";
    std::error_code error;
    if (std::filesystem::symlink_status(dir, error).type() ==
        std::filesystem::file_type::not_found) {
        std::filesystem::create_directories(dir, error);
        if (error) {
            return base::Error(refused + "cannot make it: " + error.message());
        }
    }
    // Every folder of a selected test is one an earlier run kept: the check
    // above refused any other.
    for (const TestDesc* test : selected) {
        const std::filesystem::path folder = dir / std::string(test->name);
        if (std::filesystem::symlink_status(folder, error).type() ==
            std::filesystem::file_type::not_found) {
            continue;
        }
        // Links inside a kept home are removed themselves, not what they point to. Folders of
        // tests that are not selected stay.
        std::filesystem::remove_all(folder, error);
        if (error) {
            return base::Error(refused + "cannot remove the folder an earlier run kept, " +
                               in_quotes(folder) + ": " + error.message());
        }
    }
    return base::Done{};
}

base::Result<std::filesystem::path> make_kept_folder(const std::filesystem::path& dir,
                                                     std::string_view test,
                                                     std::optional<std::size_t> repetition,
                                                     std::optional<std::size_t> attempt) {
    const std::filesystem::path folder = kept_folder_of(dir, test, repetition, attempt);
    // The folders that hold it, from the test's own: that of the test holds
    // every repetition that failed, that of a run every attempt that failed.
    std::vector<std::filesystem::path> holders;
    std::filesystem::path holder = folder;
    // Collects the parents outermost first, as each must exist before the next can be made: for
    // kept/t/3/attempt-2 they are kept/t, then kept/t/3. With neither number there are none.
    for (std::size_t level = (repetition ? 1 : 0) + (attempt ? 1 : 0); level > 0; --level) {
        holder = holder.parent_path();
        holders.insert(holders.begin(), holder);
    }
    for (const std::filesystem::path& each : holders) {
        // Finding the holder there is normal from the second failure on. Looking and making are
        // separate steps, so two calls for one test must not overlap: both could find it missing,
        // and the slower mkdir() would fail.
        std::error_code error;
        if (std::filesystem::symlink_status(each, error).type() ==
            std::filesystem::file_type::not_found) {
            if (auto made = make_marked_folder(each); !made) {
                return made.error();
            }
        } else if (const auto why = not_kept_by_program(each, true)) {
            return base::Error(in_quotes(each) + " is not a folder that native_rook kept (" + *why +
                               ")");
        }
    }
    // The innermost folder has to be new: asking twice for the same test, repetition and attempt
    // is an error. `dir` itself is not made here.
    if (auto made = make_marked_folder(folder); !made) {
        return made.error();
    }
    return folder;
}

base::Result<base::Done> write_kept_file(const std::filesystem::path& file, std::string_view bytes,
                                         unsigned mode) {
    base::Fd fd(base::retry_on_eintr([&] {
        // O_EXCL makes an existing file an error, so nothing kept earlier is overwritten.
        return ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                      static_cast<mode_t>(mode));
    }));
    if (!fd.valid()) {
        return base::Error("cannot write " + in_quotes(file), errno);
    }
    if (const std::error_code error = base::write_all(fd.get(), bytes)) {
        return base::Error("cannot write " + in_quotes(file), error.value());
    }
    // Closed explicitly, since a delayed write error may show only now and the destructor could
    // not report it.
    if (auto closed = fd.close(); !closed) {
        return base::Error("cannot write " + in_quotes(file), closed.error().code());
    }
    // The mode asked for, whatever the process's umask took away.
    if (::chmod(file.c_str(), static_cast<mode_t>(mode)) != 0) {
        return base::Error("cannot set the mode of " + in_quotes(file), errno);
    }
    return base::Done{};
}

}  // namespace harness
