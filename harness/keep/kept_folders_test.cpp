// --keep-failed DIR before any test runs: what is refused, with which line,
// and what an earlier run's folders become. The program removes only what it
// made, and never follows a link.
#include "harness/keep/kept_folders.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

#include "process/temp_dir.hpp"
#include "test_support/fake_console.hpp"
#include "test_support/file_text.hpp"
#include "test_support/harness_run.hpp"
#include "test_support/scratch_folder.hpp"
#include "test_support/shared_count.hpp"

namespace harness {
namespace {

namespace fs = std::filesystem;

// The count lets a test tell a refusal made before the tests from one made after them. It is
// atomic, so it holds whichever thread the harness runs an entry on.
std::atomic<int> g_kept_started{0};

// Both entries only count, so they pass and a run keeps nothing new: what stands in DIR afterwards
// is what the preparation left there.
const TestDesc kKeptRegistry[] = {
    {.name = "alpha", .entry = [] { ++g_kept_started; }},
    {.name = "beta", .entry = [] { ++g_kept_started; }},
};

void write_text(const fs::path& file, const std::string& bytes) {
    // The temporary stream closes at the end of the statement, so the bytes are in the file before
    // the next line runs. The file's folder must exist, as ofstream makes none.
    std::ofstream(file, std::ios::binary) << bytes;
}

// A folder as an earlier run would have kept it.
void keep_earlier(const fs::path& folder) {
    // This makes `folder` and its missing parents too, DIR among them, so a caller need not make
    // DIR first.
    fs::create_directories(folder / "home/.zodizu");
    write_text(folder / std::string(kKeptMark), "mark\n");
    write_text(folder / "transcript.txt", "earlier\n");
    write_text(folder / "replay.sh", "#!/bin/sh\n");
    // A removal that followed links would leave the scratch folder here.
    fs::create_symlink("/etc", folder / "home/link-out");
}

class KeepDir : public test_support::ScratchFolderTest {
protected:
    void SetUp() override {
        // A fatal failure in the base class only returns from that function; the macro makes this
        // one return as well.
        ASSERT_NO_FATAL_FAILURE(ScratchFolderTest::SetUp());
        // The count is shared by the tests of the process, so each test starts it again from zero.
        g_kept_started = 0;
    }

    // DIR is only named here, not made, because the tests differ in what they put at this path, if
    // anything.
    fs::path dir() const { return scratch() / "kept"; }

    // Runs the harness on both entries unless `extra` selects fewer. The console is new for each
    // call, so the output checked is that of one run.
    test_support::HarnessRun run(const std::vector<std::string>& extra = {}) {
        test_support::FakeConsole console;
        console.variables = {{"NATIVE_ROOK_UNSTABLE", "1"}};
        std::vector<std::string> args{"-Zunstable-options", "--keep-failed", dir().string()};
        args.insert(args.end(), extra.begin(), extra.end());
        return test_support::run_harness(args, kKeptRegistry, console);
    }
};

TEST_F(KeepDir, UnsafeFoldersAreRefusedBeforeAnyTestAndLeftAsTheyWere) {
    struct Case {
        const char* trace;
        std::function<void(const fs::path& dir)> make;
        std::string reason;  // after "cannot keep failed tests in 'DIR': "
    };
    const fs::path elsewhere = path("elsewhere");
    // This opens a parenthesis that `advice` closes. For a plain file the reason reads:
    // '.../kept/alpha' is not a folder that native_rook kept (it is not a folder); move it away,
    // or name another folder.
    const std::string refused_alpha =
        "'" + (dir() / "alpha").string() + "' is not a folder that native_rook kept (";
    const std::string advice = "); move it away, or name another folder";
    // The order matters at the end: the checks after the loop look at the tree that the last case
    // leaves behind.
    const Case cases[] = {
        {"DIR is a link to a folder",
         [&](const fs::path& d) {
             fs::create_directory(elsewhere);
             fs::create_directory_symlink(elsewhere, d);
         },
         "it is a symbolic link; name the folder it points to, or another one"},
        {"DIR is a file", [](const fs::path& d) { write_text(d, "x"); }, "it is not a folder"},
        {"a test's folder without the mark",
         [](const fs::path& d) { fs::create_directories(d / "alpha"); },
         refused_alpha + "it has no " + std::string(kKeptMark) + " file" + advice},
        {"a test's folder that is a link to one the program kept",
         [&](const fs::path& d) {
             // The target carries a mark, so the link itself is the only ground for refusing.
             keep_earlier(elsewhere / "alpha");
             fs::create_directory(d);
             fs::create_directory_symlink(elsewhere / "alpha", d / "alpha");
         },
         refused_alpha + "it is a symbolic link" + advice},
        {"a test's folder that is a file",
         [](const fs::path& d) {
             fs::create_directory(d);
             write_text(d / "alpha", "x");
         },
         refused_alpha + "it is not a folder" + advice},
        {"a kept folder with a file the program did not write",
         [](const fs::path& d) {
             keep_earlier(d / "alpha");
             write_text(d / "alpha/notes.txt", "mine\n");
         },
         refused_alpha + "it holds 'notes.txt', which native_rook did not write" + advice},
        {"a kept repetition with a file the program did not write",
         [](const fs::path& d) {
             // Each level has its own mark, so only the foreign file in the inner folder is at
             // fault, and the reason names the way down to it.
             keep_earlier(d / "alpha");
             keep_earlier(d / "alpha/3");
             write_text(d / "alpha/3/notes.txt", "mine\n");
         },
         refused_alpha + "its '3': it holds 'notes.txt', which native_rook did not write" + advice},
        {"a kept attempt with a file the program did not write",
         [](const fs::path& d) {
             keep_earlier(d / "alpha");
             keep_earlier(d / "alpha/3");
             keep_earlier(d / "alpha/3/attempt-2");
             write_text(d / "alpha/3/attempt-2/notes.txt", "mine\n");
         },
         refused_alpha +
             "its '3': its 'attempt-2': it holds 'notes.txt', which native_rook did not write" +
             advice},
        {"a folder named like an attempt that the program did not keep",
         [](const fs::path& d) {
             keep_earlier(d / "alpha");
             fs::create_directories(d / "alpha/attempt-1");
         },
         refused_alpha + "its 'attempt-1': it has no " + std::string(kKeptMark) + " file" + advice},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.trace);
        fs::remove_all(dir());
        // remove_all on DIR removes a link and not its target, so the target needs a removal of
        // its own between cases.
        fs::remove_all(elsewhere);
        c.make(dir());
        // symlink_status looks at DIR itself, so a link replaced by a real folder would show up as
        // a changed type.
        const auto before = fs::symlink_status(dir()).type();
        const test_support::HarnessRun refused = run();
        EXPECT_EQ(refused.status, 101);
        EXPECT_EQ(refused.err, "error: cannot keep failed tests in '" + dir().string() +
                                   "': " + c.reason + "\n");
        EXPECT_EQ(refused.out, "");
        // The count is not reset between cases, so zero here covers the earlier cases as well.
        EXPECT_EQ(g_kept_started, 0);
        EXPECT_EQ(fs::symlink_status(dir()).type(), before);
    }
    // Nothing the user had was touched.
    EXPECT_TRUE(fs::is_directory(dir() / "alpha/attempt-1"));
    // alpha itself was kept properly; the refusal over its attempt-1 must leave this file in place
    // too.
    EXPECT_TRUE(fs::exists(dir() / "alpha/transcript.txt"));
}

// The kept tree has the shapes a run can leave: a repetition, an attempt inside it, and an attempt
// directly under the test.
TEST_F(KeepDir, EarlierKeptFoldersOfTheSelectedTestsGoAndOthersStay) {
    keep_earlier(dir() / "alpha");
    keep_earlier(dir() / "alpha/2");
    keep_earlier(dir() / "alpha/2/attempt-1");
    keep_earlier(dir() / "alpha/attempt-3");
    // beta is not selected: its folder stays whatever it holds.
    fs::create_directories(dir() / "beta");
    // With no mark and a foreign file, this folder would be refused if beta were selected.
    write_text(dir() / "beta/notes.txt", "mine\n");
    write_text(dir() / "unrelated.txt", "mine\n");

    const test_support::HarnessRun passed = run({"--exact", "alpha"});
    EXPECT_EQ(passed.status, 0) << passed.err;
    EXPECT_EQ(g_kept_started, 1);
    // symlink_status also sees a link whose target is gone, which exists on the plain path would
    // miss.
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir() / "alpha")));
    EXPECT_TRUE(fs::exists("/etc"));  // the link in the old home copy was not followed
    EXPECT_EQ(test_support::read_file(dir() / "beta/notes.txt"), "mine\n");
    EXPECT_EQ(test_support::read_file(dir() / "unrelated.txt"), "mine\n");
}

TEST_F(KeepDir, AMissingFolderIsMadeWithItsParents) {
    // Three levels are missing here: kept, a and b.
    const fs::path deep = dir() / "a/b";
    test_support::FakeConsole console;
    console.variables = {{"NATIVE_ROOK_UNSTABLE", "1"}};
    const test_support::HarnessRun passed = test_support::run_harness(
        {"-Zunstable-options", "--keep-failed", deep.string()}, kKeptRegistry, console);
    EXPECT_EQ(passed.status, 0) << passed.err;
    EXPECT_TRUE(fs::is_directory(deep));
    EXPECT_TRUE(fs::is_empty(deep));  // the tests passed: nothing kept
}

}  // namespace
}  // namespace harness
