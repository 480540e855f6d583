/*
 * Checks the comparison of tool paths, the warning built on it, and where a whole run prints that
 * warning. The ToolFiles fixture lays out real files and a symbolic link, because links can only
 * be resolved on disk. The first two tests call the functions directly; the later ones go through
 * run_harness and look at status, output and standard error.
 */
#include "harness/cli/tool_path.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "harness/cli/help.hpp"
#include "process/temp_dir.hpp"
#include "test_support/fake_console.hpp"
#include "test_support/harness_run.hpp"
#include "test_support/scratch_folder.hpp"

namespace harness {
namespace {

namespace fs = std::filesystem;

using test_support::FakeConsole;
using test_support::HarnessRun;
using test_support::run_harness;

// A folder with the built-in tool, another tool, and a link to the first.
class ToolFiles : public test_support::ScratchFolderTest {
protected:
    void SetUp() override {
        // The base class sets up the scratch folder that root() returns, so it goes first, and a
        // fatal failure there stops this method before it writes any file.
        ASSERT_NO_FATAL_FAILURE(ScratchFolderTest::SetUp());
        // Each stream is a temporary that closes at the end of its statement, so the files are
        // complete before a test looks at them.
        std::ofstream(tool()) << "built-in";
        std::ofstream(other()) << "other";
        // The link is placed in this folder, so the folder has to exist first.
        fs::create_directory(root() / "sub");
        fs::create_symlink(tool(), link());
    }

    const fs::path& root() const { return scratch(); }
    fs::path tool() const { return root() / "rook"; }
    fs::path other() const { return root() / "other-rook"; }
    fs::path link() const { return root() / "sub" / "link-to-rook"; }
    // Neither the file nor its parent folder is created, so this path reaches the comparison of
    // spellings.
    fs::path missing() const { return root() / "missing" / "rook"; }
};

TEST_F(ToolFiles, NamesSameFileThroughLinksAndSpellingsButNotAnotherFile) {
    struct Case {
        std::string name;
        fs::path first;
        fs::path second;
        bool same;
    };
    // Computed at run time, since the way from the working directory to the scratch folder depends
    // on where the test program is started.
    const fs::path relative_tool = fs::relative(tool(), fs::current_path());
    const std::vector<Case> cases = {
        {"the same path", tool(), tool(), true},
        {"through a symbolic link", link(), tool(), true},
        {"with . and .. in it", root() / "sub" / ".." / "." / "rook", tool(), true},
        {"relative to the working directory", relative_tool, tool(), true},
        {"another existing file", other(), tool(), false},
        {"a path that names no file", missing(), tool(), false},
        // Neither exists: the paths alone decide.
        {"both missing, one path", missing(), root() / "missing" / "x" / ".." / "rook", true},
        {"both missing, two paths", missing(), root() / "missing" / "rook2", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(names_same_file(c.first, c.second), c.same) << c.first << " " << c.second;
        // Swapping the arguments must not change the answer, whichever of the two is the link or
        // the missing file.
        EXPECT_EQ(names_same_file(c.second, c.first), c.same) << c.second << " " << c.first;
    }
}

TEST_F(ToolFiles, WarnsOnlyWhenTheEnvironmentNamesAnotherFile) {
    const std::string built_in = tool().string();
    // The variable's name is written out here and not taken from kToolPathVariable, so that
    // changing the constant makes this test fail.
    const std::string warning_head = "warning: ROOK_BIN_PATH=";
    const std::string warning_tail =
        " is ignored at run time; this program tests the tool it was built with: " + built_in +
        "\n";
    struct Case {
        std::string name;
        std::optional<std::string> variable;
        std::string built_in;
        bool warns;
    };
    const std::vector<Case> cases = {
        {"unset", std::nullopt, built_in, false},
        {"empty", "", built_in, false},
        {"the built-in path", built_in, built_in, false},
        {"a link to the built-in file", link().string(), built_in, false},
        {"another file", other().string(), built_in, true},
        {"a path that names no file", "/nonexistent/rook", built_in, true},
        {"a program without a tool", "/nonexistent/rook", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeConsole console;
        // An unset variable leaves the map without an entry, which differs from the "empty" row,
        // where the entry exists with no text.
        if (c.variable) {
            console.variables = {{"ROOK_BIN_PATH", *c.variable}};
        }
        const std::string warning = tool_path_warning(c.built_in, console);
        if (c.warns) {
            EXPECT_EQ(warning, warning_head + *c.variable + warning_tail);
        } else {
            EXPECT_EQ(warning, "");
        }
    }
}

// With --no-capture this line reaches the run's standard error, where it marks the moment the test
// ran: a warning before it was printed before the test.
void writes_to_stderr() { std::cerr << "from the test\n"; }

const TestDesc kOneTest[] = {{"one", writes_to_stderr}};

// Everything before the summary's run time, which differs from run to run.
std::string report_head(const std::string& out) { return out.substr(0, out.find("finished in")); }

// A run warns once, before its first test starts (the test's own line on
// standard error comes after it), and its report and status stay as they are;
// the listing, the help and a refused run do not warn.
TEST_F(ToolFiles, OnlyARunWarnsAndOnlyOnStandardError) {
    // Both runs below share this host and these arguments and differ only in the environment
    // variable, so any difference in what they print comes from the warning.
    RunHost host;
    const std::string built_in = tool().string();
    host.tool_path = built_in;
    const std::string warning =
        "warning: ROOK_BIN_PATH=/nonexistent/rook is ignored at run time; "
        "this program tests the tool it was built with: " +
        built_in + "\n";

    FakeConsole plain;
    const HarnessRun without = run_harness({"--no-capture"}, kOneTest, plain, {}, host);
    EXPECT_EQ(without.status, 0);
    // The whole text is compared, so the run without the variable may add nothing of its own to
    // standard error.
    EXPECT_EQ(without.err, "from the test\n");

    FakeConsole warned;
    warned.variables = {{"ROOK_BIN_PATH", "/nonexistent/rook"}};
    const HarnessRun with = run_harness({"--no-capture"}, kOneTest, warned, {}, host);
    EXPECT_EQ(with.status, 0);
    // Equality also proves that the warning appears once and comes first.
    EXPECT_EQ(with.err, warning + "from the test\n");
    EXPECT_EQ(report_head(with.out), report_head(without.out));
    // If "finished in" were missing from both reports, report_head would return them whole; this
    // line checks separately that the summary is there and counts the test as passed.
    EXPECT_NE(with.out.find("test result: ok. 1 passed"), std::string::npos) << with.out;

    struct Quiet {
        std::vector<std::string> args;
        std::map<std::string, std::string> variables;
        int status;
    };
    // The third row is refused because its thread count is not a number. It may print an error on
    // standard error, so the loop searches for the word "warning" and does not expect empty text.
    const std::vector<Quiet> quiet = {
        {{"--list"}, {}, 0},
        {{"--help"}, {}, 0},
        {{}, {{"NATIVE_ROOK_TEST_THREADS", "x"}}, 101},
    };
    for (const Quiet& c : quiet) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        FakeConsole console;
        console.variables = c.variables;
        // Added after the assignment above, which replaces the whole map and would drop it.
        console.variables["ROOK_BIN_PATH"] = "/nonexistent/rook";
        const HarnessRun run = run_harness(c.args, kOneTest, console, {}, host);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.err.find("warning"), std::string::npos) << run.err;
    }
}

// Pins the paragraph's exact layout: it starts on a new line, and the path stands on a line of its
// own, indented by four spaces.
TEST(ToolPathHelp, NamesTheBuiltInTool) {
    RunHost host;
    host.tool_path = "/opt/tools/bin/rook";
    FakeConsole console;
    const HarnessRun run = run_harness({"--help"}, kOneTest, console, {}, host);
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.out.find("\nThe tool under test is the one this program was built with:\n"
                           "    /opt/tools/bin/rook\n"),
              std::string::npos)
        << run.out;
    // The program without a tool has no such paragraph.
    EXPECT_EQ(help_text("prog", false).find("tool under test is"), std::string::npos);
}

}  // namespace
}  // namespace harness
