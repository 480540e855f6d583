/*
 * Checks temporary directories through their whole life: creation under a unique name, removal on
 * release, recording and retrying of failed removals, and the final removal after which creation
 * is refused. Handles mostly sit in an optional, so that a reset releases them at a chosen moment,
 * and the path is copied beforehand to look at the disk afterwards. The registry of directories is
 * shared by the whole program, so tests that would spoil it or the process limits run in a child
 * process. The TMPDIR tests start a helper program instead, whose printed lines are compared.
 */
#include "process/temp_dir.hpp"
#include "process/detail/unique_dir.hpp"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <string_view>
#include <thread>
#include <vector>

#include "test_support/helper_child_command.hpp"
#include "test_support/proc_readers.hpp"

namespace process {
namespace {

namespace fs = std::filesystem;

// ".tmp" and 6 ASCII letters or digits.
bool has_temp_name_shape(std::string_view name) {
    // The length is 4 + 6 = 10 and is tested first, so that the prefix and the iterator offset
    // below stay within the name.
    if (name.size() != 10 || name.substr(0, 4) != ".tmp") {
        return false;
    }
    return std::all_of(name.begin() + 4, name.end(), [](char c) {
        // Explicit ranges keep the answer independent of the locale, and bytes above 127 fail
        // whether char is signed or not.
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    });
}

// Throws on failure because the ASSERT macros need a function that returns void; the test
// framework reports the exception as a failure of the calling test.
TempDir make_temp_dir() {
    base::Result<TempDir> created = TempDir::create();
    if (!created.ok()) {
        throw std::runtime_error(created.error().message());
    }
    return std::move(created).value();
}

TEST(TempDir, CreatesAPrivateUniquelyNamedDirectory) {
    // Declared before the directory made inside it, so it is destroyed after it and each handle
    // removes its own tree.
    const TempDir parent = make_temp_dir();
    base::Result<TempDir> created = TempDir::create_in(parent.path());
    ASSERT_TRUE(created.ok()) << created.error().message();
    // A reference into the handle held by `created`, valid only as long as that handle lives and
    // is not moved from.
    const fs::path& path = created.value().path();

    EXPECT_EQ(path.parent_path(), parent.path());
    EXPECT_TRUE(has_temp_name_shape(path.filename().string())) << path;
    EXPECT_TRUE(path.is_absolute());
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    // The mask keeps the set-id and sticky bits too, so the mode must be exactly 0700 and not
    // merely contain it.
    EXPECT_EQ(info.st_mode & 07777, 0700u);
    EXPECT_TRUE(fs::is_empty(path));
}

TEST(TempDir, RelativeParentIsMadeAbsolute) {
    const TempDir parent = make_temp_dir();
    // A relative path that names `parent` from the current directory.
    const fs::path relative = parent.path().lexically_relative(fs::current_path());
    ASSERT_TRUE(relative.is_relative());
    base::Result<TempDir> created = TempDir::create_in(relative);
    ASSERT_TRUE(created.ok()) << created.error().message();
    EXPECT_TRUE(created.value().path().is_absolute());
    // Compared by file identity, not by text: making a path absolute does not fold its ".." parts,
    // so the same directory can be spelled in two ways.
    EXPECT_TRUE(fs::equivalent(created.value().path().parent_path(), parent.path()));
}

TEST(TempDir, DirectoriesCreatedAtOnceOnManyThreadsDiffer) {
    const TempDir parent = make_temp_dir();
    constexpr int kThreadCount = 4;
    constexpr int kPerThread = 25;
    // Guards both `all` and `errors`. The threads take it after creating a directory, so that the
    // creations themselves can overlap.
    std::mutex lock;
    std::vector<TempDir> all;
    std::vector<std::string> errors;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreadCount; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kPerThread; ++i) {
                base::Result<TempDir> created = TempDir::create_in(parent.path());
                const std::lock_guard<std::mutex> guard(lock);
                if (created.ok()) {
                    all.push_back(std::move(created).value());
                } else {
                    errors.push_back(created.error().message());
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    // The message is evaluated only when the check fails, so front() is not called on an empty
    // vector.
    EXPECT_TRUE(errors.empty()) << errors.front();
    std::set<fs::path> distinct;
    for (const TempDir& dir : all) {
        distinct.insert(dir.path());
    }
    // 4 threads times 25 directories give 100 paths. The handles in `all` are still alive here, so
    // the directories were not removed and their names freed along the way.
    EXPECT_EQ(distinct.size(), static_cast<std::size_t>(kThreadCount * kPerThread));
}

TEST(TempDir, RandomNamesUseEveryLetterAndDigit) {
    // The shape check is tried on bad names before the loop below relies on it. The first two have
    // 9 and 11 bytes; the third and fourth have the right 10 and fail on the hyphen and on the
    // first character.
    for (const char* malformed :
         {".tmpABCDE", ".tmpABCDEFG", ".tmpAB-DEF", "xtmpABCDEF", ".tmpABC\xC3\xA9"}) {
        ASSERT_FALSE(has_temp_name_shape(malformed)) << malformed;
    }
    std::set<char> seen;
    for (int i = 0; i < 2000; ++i) {
        const std::string name = detail::random_temp_name();
        ASSERT_TRUE(has_temp_name_shape(name)) << name;
        // The prefix is skipped, since its t, m and p would otherwise count as drawn even if the
        // generator never picked them.
        seen.insert(name.begin() + 4, name.end());
    }
    // 12000 draws from 62 characters: a missing one means a broken alphabet.
    EXPECT_EQ(seen.size(), 62u);
}

TEST(TempDir, ReleaseRemovesTheWholeTree) {
    std::optional<TempDir> dir(make_temp_dir());
    // A copy, because the reference that path() returns dies with the handle on reset.
    const fs::path root = dir->path();
    fs::create_directories(root / "a" / "b" / "c");
    std::ofstream(root / "a" / "b" / "c" / "file") << "data";
    std::ofstream(root / "top") << "data";
    fs::create_symlink("/", root / "a" / "link-out");
    dir.reset();
    // Looks at the entry itself without following a link, so even a dangling link left at this
    // path would count as still there.
    EXPECT_FALSE(fs::exists(fs::symlink_status(root)));
    EXPECT_TRUE(fs::exists("/")) << "a link inside the tree is removed, not followed";
}

TEST(TempDir, MovedFromHandleRemovesNothing) {
    std::optional<TempDir> first(make_temp_dir());
    const fs::path root = first->path();
    // The move empties the path in `first` but leaves the optional engaged, so the reset below
    // does run a destructor, which must skip the empty path. Otherwise the directory now owned by
    // `second` would vanish.
    std::optional<TempDir> second(std::move(*first));
    first.reset();
    EXPECT_TRUE(fs::is_directory(root));
    second.reset();
    EXPECT_FALSE(fs::exists(root));
}

// Makes `file` impossible to remove: immutable where the file system and our
// privileges allow it, else a read-only parent (which stops anyone but root).
// Returns how to undo it, or nothing when neither works here.
std::optional<std::function<void()>> make_undeletable(const fs::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        int flags = 0;
        if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
            // The earlier flags stay untouched in `flags`, so the undo puts back exactly what was
            // there, including an immutable bit already set.
            int locked = flags | FS_IMMUTABLE_FL;
            if (::ioctl(fd, FS_IOC_SETFLAGS, &locked) == 0) {
                ::close(fd);
                // Captures by value because it runs after this function has returned, and opens
                // the file again because the descriptor used here is already closed.
                return [file, flags] {
                    const int undo_fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
                    int restored = flags;
                    ::ioctl(undo_fd, FS_IOC_SETFLAGS, &restored);
                    ::close(undo_fd);
                };
            }
        }
        ::close(fd);
    }
    if (::geteuid() != 0 && ::chmod(file.parent_path().c_str(), 0500) == 0) {
        return [parent = file.parent_path()] { ::chmod(parent.c_str(), 0700); };
    }
    return std::nullopt;
}

// A folder that cannot be removed is recorded, retried on request and named
// with the reason; the release itself neither throws nor ends the program.
TEST(TempDir, AFolderThatCannotBeRemovedIsRecordedAndRetried) {
    std::optional<TempDir> dir(make_temp_dir());
    const fs::path root = dir->path();
    fs::create_directories(root / "held");
    const fs::path stuck = root / "held" / "stuck";
    std::ofstream(stuck) << "data";
    std::optional<std::function<void()>> undo = make_undeletable(stuck);
    if (!undo) {
        GTEST_SKIP() << "cannot make a file undeletable here";
    }
    dir.reset();
    ASSERT_TRUE(fs::exists(stuck)) << "the removal met no error, so this test proved nothing";

    std::vector<Leftover> left = retry_failed_temp_dir_removals();
    // Searched by path rather than by position, since the list covers the whole program and may
    // hold leftovers of other tests.
    const auto ours = std::find_if(left.begin(), left.end(),
                                   [&](const Leftover& leftover) { return leftover.path == root; });
    ASSERT_NE(ours, left.end());
    // The reason is the message of the first errno met on the way down; the later failures to
    // remove the non-empty parents do not replace it.
    EXPECT_FALSE(ours->reason.empty());

    (*undo)();
    // The earlier retry put the directory back among the failed ones, which is why this call finds
    // it again without a new release.
    left = retry_failed_temp_dir_removals();
    EXPECT_TRUE(std::none_of(left.begin(), left.end(),
                             [&](const Leftover& leftover) { return leftover.path == root; }));
    EXPECT_FALSE(fs::exists(root));
}

TEST(TempDir, AReleasedFolderMadeAnewIsRemovedOnTheNextRetry) {
    std::optional<TempDir> dir(make_temp_dir());
    const fs::path root = dir->path();
    dir.reset();
    ASSERT_FALSE(fs::exists(root));
    // A tool that outlived its test writes into the home it was given.
    fs::create_directories(root / ".nst" / "rookery");
    // The first removal succeeded, so the directory is not among the failed ones. It is found
    // because the registry also remembers each release until the next retry and looks whether the
    // path exists again.
    EXPECT_TRUE(retry_failed_temp_dir_removals().empty());
    EXPECT_FALSE(fs::exists(root));
}

TEST(TempDir, ADeepTreeGoesEvenWhenTheProgramIsShortOfDescriptors) {
    // This style runs the test program afresh for the child, so the lowered descriptor limit below
    // does not touch the remaining tests.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The root and a to f make seven nested directories, more than the four spare descriptors. The
    // fallback copes because it closes each listing before it goes one level deeper. The inner
    // block releases the tree before the check, and the exit code carries the result out of the
    // child.
    EXPECT_EXIT(
        {
            TempDir dir = make_temp_dir();
            const fs::path root = dir.path();
            fs::create_directories(root / "a" / "b" / "c" / "d" / "e" / "f");
            std::ofstream(root / "a" / "b" / "c" / "d" / "e" / "f" / "file") << "data";
            // Four descriptors to spare: too few to hold one per level.
            const rlim_t spare = test_support::open_descriptor_count() + 4;
            rlimit limit{};
            limit.rlim_cur = spare;
            limit.rlim_max = spare;
            ::setrlimit(RLIMIT_NOFILE, &limit);
            { const TempDir released = std::move(dir); }
            std::_Exit(fs::exists(root) ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(TempDir, RemovesATreeWhoseOwnerTookAwayItsRights) {
    if (::geteuid() == 0) {
        GTEST_SKIP() << "rights do not stop root";
    }
    std::optional<TempDir> dir(make_temp_dir());
    const fs::path root = dir->path();
    fs::create_directories(root / "locked" / "inner");
    std::ofstream(root / "locked" / "inner" / "file") << "data";
    // Mode 0 stops the listing of the inner directory, and 0500 on its parent stops entries from
    // being removed there. The fallback adds the owner's rights before it lists each one, so both
    // become 0700 on the way down.
    ASSERT_EQ(::chmod((root / "locked" / "inner").c_str(), 0), 0);
    ASSERT_EQ(::chmod((root / "locked").c_str(), 0500), 0);
    dir.reset();
    EXPECT_FALSE(fs::exists(root));
}

TEST(TempDir, AbandoningRemovesEveryLiveFolderAndRefusesNewOnes) {
    // Refusal lasts for the rest of the program, so it is shown in a fresh
    // copy of this test program.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Both handles still hold their paths after the removal, so the paths can be checked. Creation
    // then fails at the registry, which no longer admits directories; the one just made is removed
    // again. Leaving through _Exit skips the destructors of the handles.
    EXPECT_EXIT(
        {
            TempDir first = make_temp_dir();
            TempDir second = make_temp_dir();
            std::ofstream(first.path() / "file") << "data";
            const std::vector<Leftover> left = remove_all_temp_dirs();
            const bool removed =
                left.empty() && !fs::exists(first.path()) && !fs::exists(second.path());
            const base::Result<TempDir> refused = TempDir::create();
            std::_Exit(removed && !refused.ok() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(CreateUniqueDir, DrawsAgainWhileTakenAndGivesUpAfterTheLimit) {
    const TempDir parent = make_temp_dir();
    std::vector<std::string> names = {".tmpAAAAAA", ".tmpAAAAAA", ".tmpBBBBBB"};
    std::size_t drawn = 0;
    // Captures by reference, so resetting `drawn` and `names` further down changes what later
    // calls draw. The index stops at the last name, which then repeats.
    auto next = [&] { return names[std::min(drawn++, names.size() - 1)]; };

    base::Result<fs::path> first = detail::create_unique_dir(parent.path(), next, 5);
    ASSERT_TRUE(first.ok()) << first.error().message();
    EXPECT_EQ(first.value(), parent.path() / ".tmpAAAAAA");

    // Starts at index 1: .tmpAAAAAA is taken by the first call, so index 2 gives .tmpBBBBBB. With
    // the one draw before, that makes three.
    base::Result<fs::path> second = detail::create_unique_dir(parent.path(), next, 5);
    ASSERT_TRUE(second.ok()) << second.error().message();
    EXPECT_EQ(second.value(), parent.path() / ".tmpBBBBBB") << "a taken name is drawn again";
    EXPECT_EQ(drawn, 3u);

    drawn = 0;
    // With a single name left, the index stays 0 and each of the five attempts meets the directory
    // made by the first call.
    names = {".tmpAAAAAA"};
    base::Result<fs::path> exhausted = detail::create_unique_dir(parent.path(), next, 5);
    ASSERT_FALSE(exhausted.ok());
    EXPECT_EQ(exhausted.error().message(),
              "too many temporary files exist in '" + parent.path().string() + "'");
    EXPECT_EQ(drawn, 5u) << "exactly the allowed number of names is tried";
}

TEST(CreateUniqueDir, OtherFailuresReturnAtOnceWithPathAndCause) {
    const TempDir parent = make_temp_dir();
    // A missing parent gives ENOENT, which another name could not cure. The high limit below makes
    // a needless retry show up in `drawn`.
    const fs::path missing_parent = parent.path() / "missing";
    std::size_t drawn = 0;
    base::Result<fs::path> failed = detail::create_unique_dir(
        missing_parent,
        [&] {
            ++drawn;
            return std::string(".tmpCCCCCC");
        },
        65536);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().message(), "cannot create temporary directory '" +
                                            (missing_parent / ".tmpCCCCCC").string() +
                                            "': " + std::strerror(ENOENT));
    EXPECT_EQ(failed.error().code(), ENOENT);
    EXPECT_EQ(drawn, 1u);
}

// What the test child reports about TMPDIR: the system temporary directory,
// then the directory TempDir::create() made there (or the error).
std::vector<std::string> temp_dir_report(const Command& command) {
    base::Result<Output> run = command.output();
    if (!run.ok()) {
        // Records the failure without leaving the test, as this function returns a value; the
        // empty list then fails the caller's comparison.
        ADD_FAILURE() << run.error().message();
        return {};
    }
    std::vector<std::string> lines;
    std::istringstream text(run.value().stdout_bytes);
    for (std::string line; std::getline(text, line);) {
        lines.push_back(line);
    }
    return lines;
}

TEST(SystemTempDir, HonoursTmpdirOnlyWhenSetAndNonEmpty) {
    const TempDir chosen = make_temp_dir();
    // Builds a new command for each case, so a change to TMPDIR in one does not carry over to the
    // next.
    const auto child = [] { return test_support::helper_child({"temp-dir"}); };
    struct Case {
        const char* label;
        Command command;
        fs::path expected_dir;
    };
    const Case cases[] = {
        {"unset", child().env_remove("TMPDIR"), "/tmp"},
        {"empty", child().env("TMPDIR", ""), "/tmp"},
        {"absolute", child().env("TMPDIR", chosen.path().string()), chosen.path()},
        {"relative",
         child().env("TMPDIR", chosen.path().lexically_relative(fs::current_path()).string()),
         fs::current_path() / chosen.path().lexically_relative(fs::current_path())},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::vector<std::string> report = temp_dir_report(c.command);
        // Must stop the test on a mismatch, because the lines are indexed below.
        ASSERT_EQ(report.size(), 2u);
        EXPECT_EQ(fs::path(report[0]), c.expected_dir);
        const fs::path created = report[1];
        EXPECT_TRUE(created.is_absolute()) << report[1];
        // The reported system directory is compared as a path above, but this parent by identity,
        // so a different spelling of the same directory passes.
        EXPECT_TRUE(fs::equivalent(created.parent_path(), c.expected_dir)) << report[1];
        EXPECT_TRUE(has_temp_name_shape(created.filename().string())) << report[1];
        EXPECT_FALSE(fs::exists(created)) << "the child removes its directory on exit";
    }
}

// A relative TMPDIR cannot be made absolute in a working directory that was
// removed: the error says so, and TempDir::create passes it on.
TEST(SystemTempDir, AWorkingDirectoryThatIsGoneIsAnError) {
    const TempDir parent = make_temp_dir();
    const fs::path gone = parent.path() / "gone";
    fs::create_directory(gone);
    // After the script, "sh" becomes $0, the directory $1 and the helper $2. The shell enters the
    // directory, removes it and becomes the helper, which so starts in a directory that is gone,
    // while the test program keeps its own.
    const Command command = Command("/bin/sh")
                                .args({"-c", "cd \"$1\" && rmdir \"$1\" && exec \"$2\" temp-dir",
                                       "sh", gone.string(), test_support::helper_child_path()})
                                .env("TMPDIR", "relative");
    const std::string error =
        "error: cannot locate the temporary directory: " + std::string(std::strerror(ENOENT));
    // The same text twice: once from asking for the system directory and once from create(), which
    // returns that error unchanged.
    EXPECT_EQ(temp_dir_report(command), (std::vector<std::string>{error, error}));
}

}  // namespace
}  // namespace process
