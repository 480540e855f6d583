/*
 * Runs real child processes to check what a command promises about streams, exit results, start
 * failures, environment and signal state. A helper program plays most of the children, with its
 * first argument choosing the behaviour, while standard tools such as cat and sh play others.
 * Tables of cases drive the tests for unread input and exit codes. Start failures go through a map
 * of starters, so that output() and spawn() are held to the same results.
 */
#include "process/command.hpp"

#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "process/temp_dir.hpp"
#include "test_support/case_label.hpp"
#include "test_support/helper_child_command.hpp"
#include "test_support/proc_readers.hpp"
#include "test_support/random_bytes.hpp"

namespace process {
namespace {

using test_support::PrintTo;

using test_support::helper_child;
using test_support::open_descriptor_count;
using test_support::random_bytes;

// The operator ~ works on an int, so the result is cast back to one byte: 0x0F becomes 0xF0. No
// input byte equals its complement, so a mix-up of the two output streams cannot go unnoticed.
std::string complement(const std::string& bytes) {
    std::string out = bytes;
    for (char& byte : out) {
        byte = static_cast<char>(~byte);
    }
    return out;
}

// The expected bytes count from 0 to 250 and start again. Since 251 does not divide the usual
// buffer sizes, a lost or repeated block shows up: the byte at 4096 is 80, not 0.
std::string spew_pattern(std::size_t size) {
    std::string out(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        out[i] = static_cast<char>(i % 251);
    }
    return out;
}

TEST(Output, FeedsAndDrainsMegabytesOnAllStreamsAtOnce) {
    // The child copies each piece of input to stdout and its complement to
    // stderr as it goes: writing all input first, or draining one stream
    // after the other, deadlocks on a full pipe.
    const std::string input = random_bytes(4 * 1024 * 1024, 7);
    base::Result<Output> run = helper_child({"mirror"}).stdin_bytes(input).output();
    ASSERT_TRUE(run.ok()) << run.error().message();
    EXPECT_EQ(run.value().exit_code(), 0);
    // The sizes are asserted first, so a short stream is reported as two plain numbers and ends
    // the test there.
    ASSERT_EQ(run.value().stdout_bytes.size(), input.size());
    ASSERT_EQ(run.value().stderr_bytes.size(), input.size());
    // Comparing inside EXPECT_TRUE keeps a failure from printing megabytes of binary data, as
    // EXPECT_EQ would try to do.
    EXPECT_TRUE(run.value().stdout_bytes == input);
    EXPECT_TRUE(run.value().stderr_bytes == complement(input));
}

// One row of the table: the helper's arguments, then the exit code and the exact bytes expected on
// both output streams.
struct UnreadInputCase {
    const char* label;
    std::vector<std::string> arguments;
    int exit_code;
    std::string stdout_bytes;
    std::string stderr_bytes;
};

class UnreadInput : public ::testing::TestWithParam<UnreadInputCase> {};

TEST_P(UnreadInput, ChildThatIgnoresLargeInputStillGivesItsResult) {
    // Far more input than a pipe holds. Writing into a pipe whose reader has
    // gone raises SIGPIPE, which would end this test program unless the
    // layer turns it into an ignored EPIPE.
    const UnreadInputCase& c = GetParam();
    base::Result<Output> run = Command(test_support::helper_child_path())
                                   .args(c.arguments)
                                   .stdin_bytes(std::string(8 * 1024 * 1024, 'i'))
                                   .output();
    // Input that the child never read must not turn the run into an error. The child's own exit
    // code and output are the result.
    ASSERT_TRUE(run.ok()) << run.error().message();
    EXPECT_EQ(run.value().exit_code(), c.exit_code);
    EXPECT_TRUE(run.value().stdout_bytes == c.stdout_bytes);
    EXPECT_TRUE(run.value().stderr_bytes == c.stderr_bytes);
}

// The rows cover a child that ends without output, one that fails with code 3 after writing text,
// and one that writes 2 MiB to both streams. In the last, the parent has to go on draining
// although its own writing makes no progress.
INSTANTIATE_TEST_SUITE_P(
    Children, UnreadInput,
    ::testing::Values(
        UnreadInputCase{"exits_at_once", {"write-exit", "", "", "0"}, 0, "", ""},
        UnreadInputCase{
            "exits_with_code_and_text", {"write-exit", "out", "SENT:x", "3"}, 3, "out", "SENT:x"},
        UnreadInputCase{"writes_megabytes_unread_input",
                        {"spew", std::to_string(2 * 1024 * 1024), "8192"},
                        0,
                        spew_pattern(2 * 1024 * 1024),
                        spew_pattern(2 * 1024 * 1024)}),
    test_support::CaseLabel());

// With no file arguments cat copies its input until the end. It would hang here if the input were
// inherited from a terminal, or if the parent kept the write end open while waiting.
TEST(Output, ChildReadingAbsentInputSeesEndAtOnce) {
    base::Result<Output> run = Command("cat").output();
    ASSERT_TRUE(run.ok()) << run.error().message();
    EXPECT_EQ(run.value().exit_code(), 0);
    EXPECT_EQ(run.value().stdout_bytes, "");
    EXPECT_EQ(run.value().stderr_bytes, "");
}

TEST(Output, PassesInputBytesExactlyAndTheLastGivenWins) {
    // The length is given because the text holds a NUL: 5 for "hello", 1 for the NUL, 5 for
    // "world", 1 for the newline and 1 for 0xFF make 13. Without it the string would end after
    // "hello".
    const std::string bytes("hello\0world\n\xFF", 13);
    base::Result<Output> run =
        Command("/bin/cat").stdin_bytes("replaced").stdin_bytes(bytes).output();
    ASSERT_TRUE(run.ok()) << run.error().message();
    EXPECT_EQ(run.value().stdout_bytes, bytes);
}

// A child ends in one of two ways, and the row fills both fields for it: a normal exit has signal
// 0, and a child killed by a signal has exit code -1.
struct ExitCase {
    const char* label;
    std::vector<std::string> arguments;
    int exit_code;
    int signal;
    std::string description;
};

class ExitCode : public ::testing::TestWithParam<ExitCase> {};

TEST_P(ExitCode, ReportsHowTheChildEnded) {
    const ExitCase& c = GetParam();
    base::Result<Output> run =
        Command(test_support::helper_child_path()).args(c.arguments).output();
    ASSERT_TRUE(run.ok()) << run.error().message();
    EXPECT_EQ(run.value().exit_code(), c.exit_code);
    EXPECT_EQ(run.value().status.signal(), c.signal);
    EXPECT_EQ(run.value().status.describe(), c.description);
}

// The code 255 is the largest an exit status can carry. The descriptions spell out signal numbers
// as Linux assigns them on common machines, such as 10 for SIGUSR1, while the arguments take them
// from the system header.
INSTANTIATE_TEST_SUITE_P(
    Children, ExitCode,
    ::testing::Values(
        ExitCase{"code_0", {"write-exit", "", "", "0"}, 0, 0, "exit status: 0"},
        ExitCase{"code_1", {"write-exit", "", "", "1"}, 1, 0, "exit status: 1"},
        ExitCase{"code_3", {"write-exit", "", "", "3"}, 3, 0, "exit status: 3"},
        ExitCase{"code_255", {"write-exit", "", "", "255"}, 255, 0, "exit status: 255"},
        ExitCase{"sigkill", {"raise", std::to_string(SIGKILL)}, -1, SIGKILL, "signal: 9 (SIGKILL)"},
        ExitCase{
            "sigterm", {"raise", std::to_string(SIGTERM)}, -1, SIGTERM, "signal: 15 (SIGTERM)"},
        ExitCase{
            "sigusr1", {"raise", std::to_string(SIGUSR1)}, -1, SIGUSR1, "signal: 10 (SIGUSR1)"}),
    test_support::CaseLabel());

// Starts the command one way or the other; both must report start failures alike.
using Starter = std::function<std::optional<base::Error>(const Command&)>;

// The key serves as the label in failure traces. A starter returns the error of a failed start, or
// nothing when the command ran.
const std::map<std::string, Starter> kStarters = {
    {"output",
     [](const Command& command) -> std::optional<base::Error> {
         base::Result<Output> run = command.output();
         return run.ok() ? std::nullopt : std::optional<base::Error>(run.error());
     }},
    {"spawn",
     [](const Command& command) -> std::optional<base::Error> {
         base::Result<Child> child = command.spawn();
         if (child.ok()) {
             // A child that did start is waited for, so that it is not left behind. How it ended
             // does not matter to a test of start failures.
             child.value().wait();
             return std::nullopt;
         }
         return child.error();
     }},
};

// Tries four programs that cannot be started with both starters, which makes eight failed starts.
TEST(StartFailure, NamesTheProgramAndTheCauseAndLeaksNothing) {
    base::Result<TempDir> dir = TempDir::create();
    ASSERT_TRUE(dir.ok()) << dir.error().message();
    // The directory "missing" is not created, so the lookup fails with ENOENT before the file name
    // matters.
    const std::string missing = (dir.value().path() / "missing" / "rook").string();
    const std::string not_executable = (dir.value().path() / "plain").string();
    // The temporary stream is destroyed at the end of the statement, which writes the text out and
    // closes the file before it is used.
    std::ofstream(not_executable) << "#!/bin/sh\nexit 0\n";
    // Mode 0644 has no execute bit for anyone, so the start fails with EACCES even for root. The
    // content is a valid script, which leaves the mode as the cause.
    ASSERT_EQ(::chmod(not_executable.c_str(), 0644), 0);
    const std::string directory = dir.value().path().string();

    // A directory cannot be executed either and gives EACCES. The last name has no slash, so it is
    // searched for on PATH and found nowhere.
    const std::pair<std::string, int> programs[] = {{missing, ENOENT},
                                                    {not_executable, EACCES},
                                                    {directory, EACCES},
                                                    {"no-such-program-on-path", ENOENT}};
    for (const auto& [name, starter] : kStarters) {
        for (const auto& [program, cause] : programs) {
            SCOPED_TRACE(name + " " + program);
            // Counted anew for each start, so a leak is blamed on the right case. By the time the
            // launch fails, output() has opened three pipes with six descriptors and spawn() two
            // pipes with four.
            const std::size_t fds_before = open_descriptor_count();
            std::optional<base::Error> error =
                starter(Command(program).arg("list").stdin_bytes("x"));
            ASSERT_TRUE(error.has_value());
            EXPECT_EQ(error->message(), "cannot start '" + program + "': " + std::strerror(cause));
            EXPECT_EQ(error->code(), cause);
            EXPECT_EQ(open_descriptor_count(), fds_before);
        }
    }
}

TEST(StartFailure, RefusesEnvironmentNamesAChildCannotReceive) {
    // One name for each rule: empty, holding '=', and holding a NUL. The last needs its length of
    // 3, or it would shrink to the valid name "A".
    for (const std::string& name : {std::string(), std::string("A=B"), std::string("A\0B", 3)}) {
        for (const auto& [label, starter] : kStarters) {
            SCOPED_TRACE(label);
            std::optional<base::Error> error = starter(helper_child({"env", "A"}).env(name, "1"));
            ASSERT_TRUE(error.has_value());
            EXPECT_NE(error->message().find("invalid environment variable name"), std::string::npos)
                << error->message();
        }
    }
}

// Program arguments are passed as NUL-terminated strings, so "a\0b" would reach the child as "a".
// The start must fail rather than run with a different argument.
TEST(StartFailure, RefusesNulBytesInsteadOfCuttingArguments) {
    std::optional<base::Error> error =
        kStarters.at("output")(Command("/bin/echo").arg(std::string("a\0b", 3)));
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->message(), "cannot start '/bin/echo': an argument contains a NUL byte");
}

// Names of up to `wanted` variables this process has, none of them the test's own.
std::vector<std::string> inherited_names(std::size_t wanted) {
    std::vector<std::string> names;
    for (char** entry = environ; *entry != nullptr && names.size() < wanted; ++entry) {
        const std::string text = *entry;
        const std::string name = text.substr(0, text.find('='));
        // Calling rfind() with position 0 can match at the start alone, which makes it a prefix
        // test. Names seen before are skipped, so the result holds distinct names.
        if (!name.empty() && name.rfind("NR_TEST_", 0) != 0 &&
            std::find(names.begin(), names.end(), name) == names.end()) {
            names.push_back(name);
        }
    }
    return names;
}

// Appends the names to a copy of the command, so the caller's command keeps its arguments. The
// helper answers with one line per name in the order given, and the lines are matched to the names
// by position.
std::map<std::string, std::string> child_view(const Command& command,
                                              const std::vector<std::string>& names) {
    Command probe = command;
    for (const std::string& name : names) {
        probe.arg(name);
    }
    base::Result<Output> run = probe.output();
    std::map<std::string, std::string> seen;
    if (!run.ok()) {
        // The ASSERT macros return without a value and cannot be used in a function that returns a
        // map. The failure is recorded here and the empty map goes back to the caller.
        ADD_FAILURE() << run.error().message();
        return seen;
    }
    std::istringstream lines(run.value().stdout_bytes);
    std::string line;
    for (std::size_t i = 0; std::getline(lines, line) && i < names.size(); ++i) {
        seen[names[i]] = line;
    }
    return seen;
}

TEST(Environment, AppliesTheLastChangePerNameAndPassesTheRestThrough) {
    const std::vector<std::string> inherited = inherited_names(3);
    // The three names play different parts below: one is removed, one left alone and one
    // overridden. With fewer the test could not tell these cases apart.
    if (inherited.size() < 3) {
        GTEST_SKIP() << "needs three inherited environment variables";
    }
    const std::string& removed = inherited[0];
    const std::string& untouched = inherited[1];
    const std::string& overridden = inherited[2];

    // The chain covers the orders that matter: set twice, set then removed, removed then set. It
    // also has an empty value and a value that itself contains '='.
    Command command = helper_child({"env"})
                          .env("NR_TEST_SET", "1")
                          .env("NR_TEST_TWICE", "first")
                          .env("NR_TEST_TWICE", "second")
                          .env("NR_TEST_SET_THEN_REMOVED", "x")
                          .env_remove("NR_TEST_SET_THEN_REMOVED")
                          .env_remove("NR_TEST_REMOVED_THEN_SET")
                          .env("NR_TEST_REMOVED_THEN_SET", "back")
                          .env("NR_TEST_EMPTY", "")
                          .env("NR_TEST_EQUALS", "a=b=c")
                          .env_remove(removed)
                          .env(overridden, "new value");
    const std::vector<std::string> names = {
        "NR_TEST_SET",   "NR_TEST_TWICE",  "NR_TEST_SET_THEN_REMOVED", "NR_TEST_REMOVED_THEN_SET",
        "NR_TEST_EMPTY", "NR_TEST_EQUALS", "NR_TEST_NEVER_SET",        removed,
        untouched,       overridden};
    // The helper prints "NAME unset" for a missing variable and "NAME=" for an empty one, so the
    // two cannot be confused. NR_TEST_NEVER_SET shows what a name without any change looks like.
    const std::map<std::string, std::string> expected = {
        {"NR_TEST_SET", "NR_TEST_SET=1"},
        {"NR_TEST_TWICE", "NR_TEST_TWICE=second"},
        {"NR_TEST_SET_THEN_REMOVED", "NR_TEST_SET_THEN_REMOVED unset"},
        {"NR_TEST_REMOVED_THEN_SET", "NR_TEST_REMOVED_THEN_SET=back"},
        {"NR_TEST_EMPTY", "NR_TEST_EMPTY="},
        {"NR_TEST_EQUALS", "NR_TEST_EQUALS=a=b=c"},
        {"NR_TEST_NEVER_SET", "NR_TEST_NEVER_SET unset"},
        {removed, removed + " unset"},
        {untouched, untouched + "=" + std::getenv(untouched.c_str())},
        {overridden, overridden + "=new value"},
    };
    EXPECT_EQ(child_view(command, names), expected);

    // The child's environment holds each changed name once: a leftover copy
    // of an overridden variable could win in another program's lookup.
    const std::vector<std::string> entries = command.child_environment();
    for (const std::string& name : {overridden, std::string("NR_TEST_TWICE")}) {
        // The '=' is part of the prefix, so a variable whose longer name merely begins with this
        // one is not counted.
        const auto count = std::count_if(
            entries.begin(), entries.end(),
            [&](const std::string& entry) { return entry.rfind(name + "=", 0) == 0; });
        EXPECT_EQ(count, 1) << name;
    }
    // This process's own environment is untouched.
    EXPECT_NE(std::getenv(removed.c_str()), nullptr);
    EXPECT_EQ(std::getenv("NR_TEST_SET"), nullptr);
}

// Covers the background route, where the output is collected by wait_with_output() after the
// start. NR_TEST_B is set and then removed, so the removal must win here too.
TEST(Environment, SpawnedChildGetsTheSameChanges) {
    base::Result<Child> child = helper_child({"env", "NR_TEST_A", "NR_TEST_B"})
                                    .env("NR_TEST_A", "a")
                                    .env("NR_TEST_B", "b")
                                    .env_remove("NR_TEST_B")
                                    .spawn();
    ASSERT_TRUE(child.ok()) << child.error().message();
    base::Result<Output> result = child.value().wait_with_output();
    ASSERT_TRUE(result.ok()) << result.error().message();
    EXPECT_EQ(result.value().stdout_bytes, "NR_TEST_A=a\nNR_TEST_B unset\n");
}

// Blocks `blocked` on this thread and ignores `ignored` in this process while alive.
class SignalStateChange {
public:
    // Saves the old mask and the old action while installing the new ones. The mask belongs to the
    // calling thread, so the object has to be destroyed on the thread that made it.
    SignalStateChange(std::initializer_list<int> blocked, int ignored) : ignored_(ignored) {
        sigset_t set;
        sigemptyset(&set);
        for (int signal_number : blocked) {
            sigaddset(&set, signal_number);
        }
        pthread_sigmask(SIG_BLOCK, &set, &old_mask_);
        // The empty braces zero the flags and the mask, so no field is passed to sigaction()
        // uninitialized.
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigaction(ignored_, &ignore, &old_action_);
    }
    ~SignalStateChange() {
        sigaction(ignored_, &old_action_, nullptr);
        pthread_sigmask(SIG_SETMASK, &old_mask_, nullptr);
    }
    // A copy would put the saved state back a second time, possibly over a change made in between.
    SignalStateChange(const SignalStateChange&) = delete;
    SignalStateChange& operator=(const SignalStateChange&) = delete;

private:
    int ignored_;
    sigset_t old_mask_{};
    struct sigaction old_action_ {};
};

TEST(SignalState, ChildStartsWithEmptyMaskAndDefaultDispositions) {
    // Blocked and ignored signals survive an exec, so without a reset in the launch they would
    // reach the shell. With exec, grep takes the shell's place and reads its own status from
    // /proc/self.
    const std::string report = "exec grep -E '^(SigBlk|SigIgn)' /proc/self/status";
    // The masks are hexadecimal with one bit per signal, signal n at bit n - 1. On common Linux
    // machines, blocked SIGTERM (15) and SIGUSR1 (10) would show as 4200, and ignored SIGPIPE (13)
    // and SIGUSR2 (12) as 1800.
    const std::string clean = "SigBlk:\t0000000000000000\nSigIgn:\t0000000000000000\n";
    SignalStateChange change({SIGTERM, SIGUSR1}, SIGUSR2);
    // SIGPIPE stays ignored afterwards: the layer ignores it process-wide
    // anyway, and restoring the default behind its back would expose later
    // tests in this process to it.
    struct sigaction ignore_pipe {};
    ignore_pipe.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore_pipe, nullptr);

    base::Result<Output> run = Command("/bin/sh").args({"-c", report}).output();
    ASSERT_TRUE(run.ok()) << run.error().message();
    EXPECT_EQ(run.value().stdout_bytes, clean);

    // The same report is taken from a spawned child, while the changed signal state is still in
    // force.
    base::Result<Child> spawned = Command("/bin/sh").args({"-c", report}).spawn();
    ASSERT_TRUE(spawned.ok()) << spawned.error().message();
    base::Result<Output> collected = spawned.value().wait_with_output();
    ASSERT_TRUE(collected.ok()) << collected.error().message();
    EXPECT_EQ(collected.value().stdout_bytes, clean);
}

}  // namespace
}  // namespace process
