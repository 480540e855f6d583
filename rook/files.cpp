/*
 * Does the file work beneath the perch store through open folder descriptors. A Dir holds its
 * folder open and reaches entries by name relative to that descriptor, so its work stays with the
 * same folder even if the path is renamed or replaced; the stored path serves messages. Entries
 * are opened without following links, and a link gets its own message. An entry that vanished is
 * often an ordinary result, told by an empty optional or false, while other failures mostly throw
 * an Error with the path in it.
 */
#include "rook/files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <memory>

#include "base/io.hpp"
#include "base/retry.hpp"
#include "rook/error.hpp"

namespace fs = std::filesystem;

namespace rook::files {

namespace {

// How often a removal empties a folder that a writer keeps filling before it
// gives up. Writers add a handful of entries each, so a few rounds suffice.
constexpr int kRemovalRounds = 100;

[[noreturn]] void refuse_link(const fs::path& path) {
    throw Error(path.string() +
                " is a symbolic link; the tool follows no links inside its home (remove the link)");
}

[[noreturn]] void fail(const std::string& what, int errno_value) {
    throw Error(system_message(what, errno_value));
}

std::string name_string(std::string_view name) { return std::string(name); }

// Writes the whole of `content` to `fd` and closes it; the errno value of what
// failed, or 0.
int write_and_close(base::Fd& fd, std::string_view content) {
    if (const std::error_code error = base::write_all(fd.get(), content)) {
        return error.value();
    }
    // The result of closing counts too, because some file systems report a failed write only then.
    const base::Result<base::Done> closed = fd.close();
    return closed ? 0 : closed.error().code();
}

// Examines the entry itself, so a link is reported as a link whatever it points to. An entry that
// cannot be examined for another reason than being absent counts as other, not as missing.
Kind kind_at(int dir, const char* name) {
    struct stat st {};
    if (::fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) {
            return Kind::missing;
        }
        return Kind::other;
    }
    if (S_ISLNK(st.st_mode)) {
        return Kind::link;
    }
    if (S_ISDIR(st.st_mode)) {
        return Kind::folder;
    }
    if (S_ISREG(st.st_mode)) {
        return Kind::file;
    }
    return Kind::other;
}

// An open() that failed on the last name: a link gets the link message.
[[noreturn]] void fail_open(int dir, const std::string& name, const fs::path& path, int errno_value,
                            const char* what) {
    // A link shows up under different errors: ELOOP from O_NOFOLLOW, ENOTDIR when a folder was
    // asked for, EEXIST from an exclusive create. Since these have other causes too, the entry is
    // looked at before the link is blamed. The errno value comes in as a parameter, so that look
    // cannot overwrite it.
    if ((errno_value == ELOOP || errno_value == ENOTDIR || errno_value == EEXIST) &&
        kind_at(dir, name.c_str()) == Kind::link) {
        refuse_link(path);
    }
    fail(std::string(what) + " " + path.string(), errno_value);
}

// Opens the file `name` of `dir` without following a link (`path` names it in
// messages). A missing file gives an empty descriptor when `missing_ok`; any other
// failure throws with `what`, e.g. "cannot create".
base::Fd open_file_at(int dir, const std::string& name, const fs::path& path, int flags,
                      const char* what, bool missing_ok = false) {
    // The mode 0644 matters only with O_CREAT and is narrowed by the process's umask.
    const int fd = ::openat(dir, name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        if (missing_ok && errno == ENOENT) {
            return base::Fd();
        }
        fail_open(dir, name, path, errno, what);
    }
    return base::Fd(fd);
}

std::vector<std::string> list_names(int dir, const fs::path& path) {
    // A description of its own, so that listing never moves another reader.
    int fd = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        fail("cannot list " + path.string(), errno);
    }
    // On success the stream owns the descriptor and closedir closes it, so fd must not be closed
    // separately.
    std::unique_ptr<DIR, int (*)(DIR*)> stream(::fdopendir(fd), ::closedir);
    // After a failed fdopendir the descriptor is still ours to close. The errno value is saved
    // first because close may change it.
    if (!stream) {
        int saved = errno;
        ::close(fd);
        fail("cannot list " + path.string(), saved);
    }
    std::vector<std::string> names;
    while (true) {
        // readdir returns null both at the end and on an error, and only errno tells them apart.
        // It is cleared before each call because adding a name may have changed it.
        errno = 0;
        const dirent* entry = ::readdir(stream.get());
        if (entry == nullptr) {
            break;
        }
        std::string_view name(entry->d_name);
        if (name != "." && name != "..") {
            names.emplace_back(name);
        }
    }
    if (errno != 0) {
        fail("cannot list " + path.string(), errno);
    }
    return names;
}

// Reads a whole plain file of at most `limit` bytes; a file of exactly that size is accepted. The
// type is checked on the open descriptor, so the file checked is the file read.
std::string read_limited(int fd, const fs::path& path, std::size_t limit) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        fail("cannot read " + path.string(), errno);
    }
    if (!S_ISREG(st.st_mode)) {
        throw Error(path.string() + " is not a plain file");
    }
    auto too_large = [&] {
        return Error(path.string() + " is larger than " + std::to_string(limit) +
                     " bytes, the most the tool reads from such a file");
    };
    if (static_cast<std::uintmax_t>(st.st_size) > limit) {
        throw too_large();
    }
    std::string data;
    char buffer[65536];
    while (true) {
        const ssize_t got = base::retry_on_eintr([&] { return ::read(fd, buffer, sizeof buffer); });
        if (got < 0) {
            fail("cannot read " + path.string(), errno);
        }
        if (got == 0) {
            return data;
        }
        // The file may have grown since it was measured.
        if (static_cast<std::size_t>(got) > limit - data.size()) {
            throw too_large();
        }
        // The check above keeps data.size() within the limit, so its subtraction cannot wrap. With
        // a limit of 100 and 60 bytes held, a read of 40 is added and a read of 41 is refused.
        data.append(buffer, static_cast<std::size_t>(got));
    }
}

// True when this call deleted the entry, false when it was already gone. A folder is emptied and
// then deleted, and both steps are repeated if something new appeared in between.
bool remove_entry(int parent, const std::string& name, const fs::path& path);

// These two walk a folder tree, one calling the other as deep as the tree goes.
// NOLINTNEXTLINE(misc-no-recursion)
void empty_folder(int dir, const fs::path& path) {
    // The names are a snapshot, so entries added later are left for the caller's next round. An
    // entry that vanished since the listing needs no handling, hence the ignored result.
    for (const auto& name : list_names(dir, path)) {
        remove_entry(dir, name, path / name);
    }
}

// NOLINTNEXTLINE(misc-no-recursion)
bool remove_entry(int parent, const std::string& name, const fs::path& path) {
    for (int round = 0; round < kRemovalRounds; ++round) {
        // Plain unlink comes first: it deletes a file, or a link without touching its target, and
        // refuses a folder.
        if (::unlinkat(parent, name.c_str(), 0) == 0) {
            return true;
        }
        if (errno == ENOENT) {
            return false;
        }
        // Linux answers EISDIR for a folder and POSIX names EPERM, so both lead on to the folder
        // steps.
        if (errno != EISDIR && errno != EPERM) {
            fail("cannot delete " + path.string(), errno);
        }
        // O_NOFOLLOW matters here: if the folder is swapped for a link after the unlink, the
        // link's target is not emptied.
        int fd = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            if (errno == ENOENT) {
                return false;
            }
            if (errno == ENOTDIR || errno == ELOOP) {
                continue;  // replaced meanwhile: unlink it
            }
            fail("cannot delete " + path.string(), errno);
        }
        base::Fd folder(fd);
        empty_folder(folder.get(), path);
        if (::unlinkat(parent, name.c_str(), AT_REMOVEDIR) == 0) {
            return true;
        }
        if (errno == ENOENT) {
            return false;
        }
        // ENOTEMPTY: a writer that still had the folder open added something.
        if (errno != ENOTEMPTY && errno != EEXIST) {
            fail("cannot delete " + path.string(), errno);
        }
    }
    throw Error("cannot delete " + path.string() + ": entries keep appearing in it");
}

}  // namespace

// Takes over an open descriptor and records the folder's device and inode numbers, which is_at
// compares later.
Dir Dir::adopt(base::Fd fd, fs::path path) {
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) {
        fail("cannot open " + path.string(), errno);
    }
    return Dir(std::move(fd), std::move(path), st.st_dev, st.st_ino);
}

std::optional<Dir> Dir::open(const fs::path& path) {
    // Unlike sub, this follows a link in the last name, so the folder opened may be the link's
    // target.
    int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) {
            return std::nullopt;
        }
        if (errno == ENOTDIR) {
            throw Error(path.string() + " is not a folder");
        }
        fail("cannot open " + path.string(), errno);
    }
    return adopt(base::Fd(fd), path);
}

Dir Dir::open_or_create(const fs::path& path) {
    std::error_code ec;
    fs::create_directories(path, ec);
    if (ec) {
        throw Error("cannot create " + path.string() + ": " + ec.message());
    }
    // An existing folder is fine for create_directories, so this opens either that one or the new
    // one.
    std::optional<Dir> dir = open(path);
    if (!dir) {
        throw Error("cannot open " + path.string() + ": it vanished as it was created");
    }
    return std::move(*dir);
}

// Tells whether `path` still names the very folder held open. A new folder of the same name does
// not match, because the open descriptor keeps the old inode number from being reused. A link at
// `path` does not match either, even if it leads here.
bool Dir::is_at(const fs::path& path) const {
    struct stat st {};
    return ::fstatat(AT_FDCWD, path.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
           st.st_dev == device_ && st.st_ino == inode_;
}

Kind Dir::kind(std::string_view name) const { return kind_at(fd(), name_string(name).c_str()); }

std::vector<std::string> Dir::names() const { return list_names(fd(), path_); }

std::optional<Dir> Dir::sub(std::string_view name) const {
    std::string entry = name_string(name);
    int fd = ::openat(this->fd(), entry.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) {
            return std::nullopt;
        }
        // ENOTDIR can mean a plain file or a link, so a link is passed on to fail_open for its own
        // message.
        if (errno == ENOTDIR && kind_at(this->fd(), entry.c_str()) != Kind::link) {
            throw Error(path_of(name).string() + " is not a folder");
        }
        fail_open(this->fd(), entry, path_of(name), errno, "cannot open");
    }
    return adopt(base::Fd(fd), path_of(name));
}

Dir Dir::make_sub(std::string_view name, bool* created) const {
    std::string entry = name_string(name);
    // EEXIST says only that the name is taken, perhaps by a file or a link; the call to sub below
    // refuses those. `created` becomes true only if this call made the folder, so a caller can
    // undo just its own work.
    bool made = ::mkdirat(fd(), entry.c_str(), 0755) == 0;
    if (!made && errno != EEXIST) {
        fail("cannot create " + path_of(name).string(), errno);
    }
    if (created != nullptr) {
        *created = made;
    }
    std::optional<Dir> dir = sub(name);
    if (!dir) {
        throw Error("cannot open " + path_of(name).string() + ": it was removed meanwhile");
    }
    return std::move(*dir);
}

std::optional<std::string> Dir::read(std::string_view name, std::size_t limit) const {
    // O_NONBLOCK keeps the open from waiting for a writer when the name is a FIFO, which
    // read_limited then refuses.
    const base::Fd file = open_file_at(fd(), name_string(name), path_of(name),
                                       O_RDONLY | O_NONBLOCK, "cannot open", /*missing_ok=*/true);
    if (file.get() < 0) {
        return std::nullopt;
    }
    return read_limited(file.get(), path_of(name), limit);
}

void Dir::write_new(std::string_view name, std::string_view content) const {
    const std::string entry = name_string(name);
    // O_EXCL makes an existing name an error, so the cleanup below can only concern a file this
    // call created.
    base::Fd owned =
        open_file_at(fd(), entry, path_of(name), O_WRONLY | O_CREAT | O_EXCL, "cannot create");
    if (const int failure = write_and_close(owned, content); failure != 0) {
        ::unlinkat(fd(), entry.c_str(), 0);
        fail("cannot write " + path_of(name).string(), failure);
    }
}

void Dir::replace(std::string_view name, std::string_view content) const {
    // The content is written in full under a unique name in the same folder and then renamed over
    // the target. Readers therefore find the old content or the new, not a half-written file, and
    // a link at `name` is itself replaced rather than written through.
    std::string aside = ".replace-" + ordered_unique_name();
    write_new(aside, content);
    if (::renameat(fd(), aside.c_str(), fd(), name_string(name).c_str()) != 0) {
        int saved = errno;
        ::unlinkat(fd(), aside.c_str(), 0);
        fail("cannot replace " + path_of(name).string(), saved);
    }
}

void Dir::append(std::string_view name, std::string_view content) const {
    // O_APPEND places each write at the current end of the file, also when another process has
    // added to it since the open.
    base::Fd owned = open_file_at(fd(), name_string(name), path_of(name),
                                  O_WRONLY | O_CREAT | O_APPEND, "cannot open");
    if (const int failure = write_and_close(owned, content); failure != 0) {
        fail("cannot append to " + path_of(name).string(), failure);
    }
}

// Without O_TRUNC an existing file keeps its content, and its modification time does not change
// either.
void Dir::touch(std::string_view name) const {
    // Opened only to exist; closed at once.
    (void)open_file_at(fd(), name_string(name), path_of(name), O_WRONLY | O_CREAT | O_NONBLOCK,
                       "cannot create");
}

bool Dir::move(std::string_view name, const Dir& to, std::string_view to_name) const {
    // The rename replaces a file already at the target name. ENOENT, reported as false, can mean
    // that the source is gone or that the target folder was deleted.
    if (::renameat(fd(), name_string(name).c_str(), to.fd(), name_string(to_name).c_str()) == 0) {
        return true;
    }
    if (errno == ENOENT) {
        return false;
    }
    fail("cannot move " + path_of(name).string() + " to " + to.path_of(to_name).string(), errno);
}

bool Dir::remove_file(std::string_view name) const {
    if (::unlinkat(fd(), name_string(name).c_str(), 0) == 0) {
        return true;
    }
    if (errno == ENOENT) {
        return false;
    }
    fail("cannot delete " + path_of(name).string(), errno);
}

bool Dir::remove_empty(std::string_view name) const {
    // Any failure gives false, whether the folder is missing, still holds entries or cannot be
    // deleted.
    return ::unlinkat(fd(), name_string(name).c_str(), AT_REMOVEDIR) == 0;
}

bool Dir::remove_tree(std::string_view name) const {
    return remove_entry(fd(), name_string(name), path_of(name));
}

std::optional<std::string> read_file(const fs::path& path, std::size_t limit) {
    // This version works on a full path and follows links, unlike Dir::read, but keeps the same
    // type and size checks.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) {
            return std::nullopt;
        }
        fail("cannot open " + path.string(), errno);
    }
    base::Fd owned(fd);
    return read_limited(owned.get(), path, limit);
}

// Builds names that sort as text in the order of the clock. The pid separates processes, and the
// counter separates calls within one process that read the same time; being atomic, it also serves
// several threads.
std::string ordered_unique_name() {
    static std::atomic<unsigned long> counter{0};
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    unsigned long long nanos = static_cast<unsigned long long>(now.tv_sec) * 1000000000ULL +
                               static_cast<unsigned long long>(now.tv_nsec);
    char name[64];
    // Zero padding gives each part a fixed width, without which 10 would sort before 9. A time of
    // 1 second and 5 nanoseconds becomes 00000000001000000005. The modulo holds the counter to six
    // digits.
    std::snprintf(name, sizeof name, "%020llu-%010ld-%06lu", nanos, static_cast<long>(::getpid()),
                  counter.fetch_add(1) % 1000000UL);
    return name;
}

std::string utc_timestamp() {
    std::time_t now = std::time(nullptr);
    std::tm parts{};
    ::gmtime_r(&now, &parts);
    char text[32];
    // The literal Z is right because gmtime_r gave UTC parts; time 0 becomes 1970-01-01T00:00:00Z.
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}

}  // namespace rook::files
