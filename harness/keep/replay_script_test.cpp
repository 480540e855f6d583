// replay.sh run by /bin/sh against a stand-in tool that notes what each call
// was given: the runs must see the recorded arguments, standard input,
// environment changes and files, in the recorded order, in a fresh home made
// as the tests make theirs, whatever bytes the record holds; and nothing of
// the record may ever run as shell code.
#include "harness/keep/replay_script.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "harness/text/shell_text.hpp"
#include "process/command.hpp"
#include "process/temp_dir.hpp"
#include "test_support/fake_console.hpp"
#include "test_support/file_text.hpp"
#include "test_support/harness_run.hpp"
#include "test_support/proc_readers.hpp"
#include "test_support/scratch_folder.hpp"
#include "test_support/shared_count.hpp"

namespace harness {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using test_support::read_file;

// Notes each call in a folder of its own under $FAKE_LOG, named so that they
// sort in the order of the calls: its arguments (NUL after each), the
// variables it got, what its three standard streams are, its standard input
// and the entries of its home (NUL after each). A poll marks that it has
// noted its call, prints a line and waits to be stopped; "list" and "flood"
// first wait for that mark (at most 30 s), so that the poller they run beside
// has been seen; "flood" then writes a megabyte, more than any pipe holds,
// and exits 0; anything else echoes its input with bytes a terminal would act
// on, and exits 3.
constexpr std::string_view kFakeTool = R"sh(#!/bin/sh
log=$FAKE_LOG/call-$(date +%s%N)
mkdir "$log"
printf '%s\0' "$@" >"$log/args"
printf '%s' "${HOME-unset}" >"$log/home"
printf '%s' "${NST_HOME-unset}" >"$log/nst_home"
printf '%s' "${ROOK_SESSION_ID-unset}" >"$log/session"
printf '%s' "${ODD-unset}" >"$log/odd"
(cd "$HOME" && find . -print0 | LC_ALL=C sort -z) >"$log/files"
kinds=
for fd in 0 1 2; do
  if [ -p /dev/fd/$fd ]; then
    kinds="$kinds$fd:pipe "
  elif [ -f /dev/fd/$fd ]; then
    kinds="$kinds$fd:file "
  else
    kinds="$kinds$fd:other "
  fi
done
printf '%s' "$kinds" >"$log/streams"
if [ "$1" = poll ]; then
  : >"$FAKE_LOG/poll-$2"
  printf 'polling\n'
  exec sleep 60
fi
if [ "$1" = list ] || [ "$1" = flood ]; then
  tries=0
  while [ ! -e "$FAKE_LOG/poll-p" ] && [ "$tries" -lt 3000 ]; do
    sleep 0.01
    tries=$((tries + 1))
  done
fi
if [ "$1" = flood ]; then
  yes 'flood line' | head -n 100000
  exit 0
fi
cat >"$log/stdin"
printf 'out\033[31m'
printf 'err\n' >&2
exit 3
)sh";

struct Call {
    std::vector<std::string> args;
    std::string home;
    std::string nst_home;
    std::string session;
    std::string odd;
    std::string files;
    std::string streams;
    std::string input;
};

std::vector<Call> calls_in(const fs::path& log) {
    std::vector<fs::path> folders;
    for (const auto& entry : fs::directory_iterator(log)) {
        if (entry.path().filename().string().starts_with("call-")) {
            folders.push_back(entry.path());
        }
    }
    std::sort(folders.begin(), folders.end());
    std::vector<Call> calls;
    for (const fs::path& folder : folders) {
        Call call;
        const std::string args = read_file(folder / "args");
        for (std::size_t from = 0; from < args.size();) {
            const std::size_t end = args.find('\0', from);
            call.args.push_back(args.substr(from, end - from));
            from = end + 1;
        }
        call.home = read_file(folder / "home");
        call.nst_home = read_file(folder / "nst_home");
        call.session = read_file(folder / "session");
        call.odd = read_file(folder / "odd");
        call.files = read_file(folder / "files");
        call.streams = read_file(folder / "streams");
        // A poller waits until it is stopped and never reads its input.
        if (fs::exists(folder / "stdin")) {
            call.input = read_file(folder / "stdin");
        }
        calls.push_back(std::move(call));
    }
    return calls;
}

class ReplayScript : public test_support::ScratchFolderTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(ScratchFolderTest::SetUp());
        for (const char* name : {"tmp", "log", "cwd"}) {
            fs::create_directory(path(name));
        }
        std::ofstream(path("tool"), std::ios::binary) << kFakeTool;
        fs::permissions(path("tool"), fs::perms::owner_all);
    }

    // The script written and run by /bin/sh as `how` says, a shell command
    // line in which "$1" names the script.
    process::Command replay_command(const TestRecording& recording,
                                    const std::string& how = "exec sh \"$1\"") {
        std::ofstream(path("replay.sh"), std::ios::binary) << replay_script(recording);
        // The script is run from a folder of its own: a word of the record
        // that ran as code would leave its file there.
        process::Command command("/bin/sh");
        command
            .args({"-c", "cd " + quoted_for_shell(path("cwd").string()) + " && " + how, "sh",
                   path("replay.sh").string()})
            .env("ROOK", path("tool").string())
            .env("FAKE_LOG", path("log").string())
            .env("TMPDIR", path("tmp").string())
            .env("ROOK_SESSION_ID", "from-the-caller")
            .env_remove("KEEP");
        return command;
    }

    process::Output replay(const TestRecording& recording, bool keep) {
        process::Command command = replay_command(recording);
        if (keep) {
            command.env("KEEP", "1");
        }
        return output_of(command);
    }

    static process::Output output_of(process::Command& command) {
        auto run = command.output();
        EXPECT_TRUE(run.ok()) << (run.ok() ? "" : run.error().message());
        return run.ok() ? std::move(run).value() : process::Output{};
    }
};

const fs::path kHome = "/tmp/.tmpRecord";
const std::string kHostileInput = "-n line 1\n'$(touch pwned)'`touch pwned`\0\x1b[2J\xff%s\\n end"s;
const std::vector<std::string> kHostileArgs = {
    "deliver",
    "it's",
    "$(touch pwned)",
    "`touch pwned`",
    "a b\nc",
    "",
    "*",
    "\x1b]0;title\x07",
    "\xff\xfe",
    "%s\\0",
    "--home=" + kHome.string() + "/x",
};
const std::string kOddValue = "v'al\nue $(touch pwned)\x01";

// A test that lays down two files, one under a hostile name, runs the tool
// with hostile arguments and input, spawns a poller, pauses, runs the tool
// again, stops the poller and waits for it, and spawns a second poller that
// it leaves running.
TestRecording hostile_recording() {
    TestRecording recording;
    recording.test = "hostile_test";
    recording.homes = {kHome};
    auto step = [&](StepKind kind) -> RecordedStep& {
        RecordedStep& added = recording.steps.emplace_back();
        added.kind = kind;
        return added;
    };
    auto run = [&](bool background, std::vector<std::string> args,
                   std::optional<std::string> input) {
        RecordedToolRun tool_run;
        tool_run.program = "/where/the/tests/had/rook";
        tool_run.arguments = std::move(args);
        tool_run.environment = {{"HOME", kHome.string()},
                                {"USERPROFILE", kHome.string()},
                                {"NST_HOME", (kHome / ".nst").string()},
                                {"ROOK_SESSION_ID", std::nullopt},
                                {"ODD", kOddValue}};
        tool_run.input = std::move(input);
        tool_run.background = background;
        tool_run.pid = 4711;
        recording.runs.push_back(tool_run);
        step(StepKind::run_started).run = recording.runs.size() - 1;
        return recording.runs.size() - 1;
    };
    step(StepKind::home_made).path = kHome;
    step(StepKind::folder_made).path = kHome / ".zodizu";
    RecordedStep& settings = step(StepKind::file_written);
    settings.path = kHome / ".zodizu/settings.json";
    settings.bytes = "-e {\"env\":{}}\0\xff"s;
    const fs::path odd_folder = kHome / "we'ird $(touch pwned)\n";
    step(StepKind::folder_made).path = odd_folder / "sub";
    step(StepKind::file_written).path = odd_folder / "sub/empty";
    // Outside the home: a replay must not write there.
    step(StepKind::file_written).path = "/etc/not-in-any-home";

    const std::size_t first = run(false, kHostileArgs, kHostileInput);
    step(StepKind::run_ended).run = first;
    const std::size_t poller = run(true, {"poll", "p"}, std::nullopt);
    step(StepKind::pause).planned = std::chrono::milliseconds(20);
    const std::size_t second = run(false, {"list"}, std::nullopt);
    step(StepKind::run_ended).run = second;
    step(StepKind::run_stopped).run = poller;
    RecordedStep& waited = step(StepKind::run_ended);
    waited.run = poller;
    waited.on_test_thread = true;
    (void)run(true, {"poll", "left"}, std::nullopt);
    return recording;
}

TEST_F(ReplayScript, RepeatsEveryRunWithTheRecordedBytesInAFreshHome) {
    const process::Output out = replay(hostile_recording(), false);
    EXPECT_EQ(out.exit_code(), 0) << out.stdout_bytes << out.stderr_bytes;
    EXPECT_EQ(out.stderr_bytes, "");

    // The poller left running may be ended before it could note its call.
    const std::vector<Call> calls = calls_in(path("log"));
    ASSERT_GE(calls.size(), 3U) << out.stdout_bytes;
    ASSERT_LE(calls.size(), 4U) << out.stdout_bytes;
    const std::string home = calls[0].home;
    EXPECT_TRUE(std::regex_match(home, std::regex(path("tmp").string() + "/\\.tmp[A-Za-z0-9]{6}")))
        << home;
    std::vector<std::string> args = kHostileArgs;
    args.back() = "--home=" + home + "/x";
    EXPECT_EQ(calls[0].args, args);
    EXPECT_EQ(calls[0].input, kHostileInput);
    EXPECT_EQ(calls[0].nst_home, home + "/.nst");
    EXPECT_EQ(calls[0].session, "unset");
    EXPECT_EQ(calls[0].odd, kOddValue);
    EXPECT_EQ(calls[0].files,
              ".\0./.zodizu\0./.zodizu/settings.json\0./we'ird $(touch pwned)\n\0"
              "./we'ird $(touch pwned)\n/sub\0./we'ird $(touch pwned)\n/sub/empty\0"s);
    EXPECT_EQ(calls[1].args, (std::vector<std::string>{"poll", "p"}));
    EXPECT_EQ(calls[2].args, (std::vector<std::string>{"list"}));
    EXPECT_EQ(calls[2].input, "");
    if (calls.size() == 4) {
        EXPECT_EQ(calls[3].args, (std::vector<std::string>{"poll", "left"}));
    }
    for (const Call& call : calls) {
        EXPECT_EQ(call.home, home);
    }
    // Pipes, as a test gives them: input and both outputs of a run to
    // completion; the outputs of a spawned one, whose input is the script's.
    EXPECT_EQ(calls[0].streams, "0:pipe 1:pipe 2:pipe ");
    EXPECT_EQ(calls[2].streams, "0:pipe 1:pipe 2:pipe ");
    EXPECT_TRUE(calls[1].streams.ends_with(" 1:pipe 2:pipe ")) << calls[1].streams;

    // What it printed: each run's command, how it ended and its raw output.
    const std::string& shown = out.stdout_bytes;
    EXPECT_NE(shown.find("== run 1 [0.000 s], to completion: " + shown_word(path("tool").string()) +
                         " deliver 'it'\\''s' '$(touch pwned)'"),
              std::string::npos)
        << shown;
    EXPECT_NE(
        shown.find("   environment: HOME=" + home + " USERPROFILE=" + home + " NST_HOME=" + home +
                   "/.nst $'ODD=v\\'al\\x0Aue $(touch pwned)\\x01'; removed "
                   "ROOK_SESSION_ID\n"),
        std::string::npos)
        << shown;
    EXPECT_NE(shown.find("-- run 1 ended: exit status 3\nstandard output, 8 bytes:\nout\x1b[31m\n"
                         "(no line feed at the end)\nstandard error, 4 bytes:\nerr\n"),
              std::string::npos)
        << shown;
    EXPECT_NE(shown.find("-- run 2 ended: exit status 137"), std::string::npos) << shown;
    // Left running, it is ended at the end: by SIGTERM, or by SIGKILL when
    // SIGTERM came before the subshell that starts it had let go of the
    // script's traps (the signal is lost then).
    EXPECT_TRUE(std::regex_search(shown, std::regex("-- run 4 ended: exit status 1(43|37) ")))
        << shown;
    EXPECT_NE(shown.find("-- home 1: " + home + "\n"), std::string::npos) << shown;

    // Nothing ran as code, nothing was written outside the home, and the
    // home and the runs' output are gone.
    EXPECT_TRUE(fs::is_empty(path("cwd")));
    EXPECT_FALSE(fs::exists("/etc/not-in-any-home"));
    EXPECT_TRUE(fs::is_empty(path("tmp")));
}

TEST_F(ReplayScript, KeepLeavesTheHomeAsTheRunsLeftIt) {
    TestRecording recording;
    recording.test = "kept";
    recording.homes = {kHome};
    RecordedStep home;
    home.kind = StepKind::home_made;
    home.path = kHome;
    recording.steps.push_back(home);
    RecordedStep folder;
    folder.kind = StepKind::folder_made;
    folder.path = kHome / "d";
    folder.mode = 0750;
    recording.steps.push_back(folder);
    RecordedStep file;
    file.kind = StepKind::file_written;
    file.path = kHome / "d/f";
    file.bytes = "bytes\n";
    file.mode = 0604;
    recording.steps.push_back(file);

    const process::Output out = replay(recording, true);
    EXPECT_EQ(out.exit_code(), 0) << out.stdout_bytes << out.stderr_bytes;
    std::vector<fs::path> left;
    for (const auto& entry : fs::directory_iterator(path("tmp"))) {
        left.push_back(entry.path().filename());
    }
    std::sort(left.begin(), left.end());
    ASSERT_EQ(left.size(), 2U);
    EXPECT_TRUE(left[0].string().starts_with(".tmp")) << left[0];
    // As the test left them, whatever the replay's umask.
    const fs::path kept = path("tmp") / left[0];
    EXPECT_EQ(read_file(kept / "d/f"), "bytes\n");
    struct stat info {};
    ASSERT_EQ(::stat((kept / "d").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0750U);
    ASSERT_EQ(::stat((kept / "d/f").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0604U);
    EXPECT_NE(out.stdout_bytes.find("replay: kept home 1: " + (path("tmp") / left[0]).string()),
              std::string::npos)
        << out.stdout_bytes;
    EXPECT_NE(out.stdout_bytes.find(
                  "replay: kept the runs' output: " + (path("tmp") / left[1]).string() + "\n"),
              std::string::npos)
        << out.stdout_bytes;
}

// A test with one home that runs the tool to completion with `args`, its
// home's path in the last of them and in its environment.
TestRecording one_run_recording(std::vector<std::string> args) {
    TestRecording recording;
    recording.test = "one_run";
    recording.homes = {kHome};
    RecordedStep home;
    home.kind = StepKind::home_made;
    home.path = kHome;
    recording.steps.push_back(home);
    RecordedToolRun run;
    run.program = "/where/the/tests/had/rook";
    run.arguments = std::move(args);
    run.arguments.push_back("--home=" + kHome.string() + "/x");
    run.environment = {{"HOME", kHome.string()},
                       {"NST_HOME", (kHome / ".nst").string()},
                       {"ROOK_SESSION_ID", std::nullopt}};
    run.input = "";
    recording.runs.push_back(run);
    RecordedStep started;
    started.kind = StepKind::run_started;
    started.run = 0;
    recording.steps.push_back(started);
    RecordedStep ended = started;
    ended.kind = StepKind::run_ended;
    recording.steps.push_back(ended);
    return recording;
}

// The tool's path and the new home's stand in the command line as the
// transcript shows a word: bare, in single quotes, or as $'...'.
TEST_F(ReplayScript, CommandsAreShownQuotedAsTheTranscriptShowsThem) {
    const fs::path tool = path("odd\x01 tool's/rook");
    const fs::path tmp = path("t m\xc3\xa9p");
    fs::create_directories(tool.parent_path());
    fs::create_directory(tmp);
    fs::copy_file(path("tool"), tool);

    process::Command command = replay_command(one_run_recording({"deliver", "it's"}));
    command.env("ROOK", tool.string()).env("TMPDIR", tmp.string());
    const process::Output out = output_of(command);
    EXPECT_EQ(out.exit_code(), 0) << out.stdout_bytes << out.stderr_bytes;
    const std::vector<Call> calls = calls_in(path("log"));
    ASSERT_EQ(calls.size(), 1U) << out.stdout_bytes;
    const std::string home = calls[0].home;
    ASSERT_TRUE(home.starts_with(tmp.string() + "/.tmp")) << home;

    EXPECT_NE(out.stdout_bytes.find(
                  "-- home 1: '" + home + "'\n== run 1 [0.000 s], to completion: $'" +
                  path("odd").string() + "\\x01 tool\\'s/rook' deliver 'it'\\''s' '--home=" + home +
                  "/x'\n   environment: 'HOME=" + home + "' 'NST_HOME=" + home +
                  "/.nst'; removed ROOK_SESSION_ID\n"),
              std::string::npos)
        << out.stdout_bytes;
    // As the transcript's words are made.
    EXPECT_NE(out.stdout_bytes.find(shown_word(tool.string()) + " deliver " + shown_word("it's") +
                                    " " + shown_word("--home=" + home + "/x") + "\n"),
              std::string::npos)
        << out.stdout_bytes;
}

// A tool that cannot be started stops the replay before it makes anything,
// with a line that says why and status 1.
TEST_F(ReplayScript, AToolThatCannotBeStartedStopsTheReplay) {
    std::ofstream(path("not-executable")) << "#!/bin/sh\n";
    const struct {
        std::string tool;
        std::string why;
    } cases[] = {
        {"/nonexistent/rook", "no such file"},
        {path("not-executable").string(), "it is not an executable file"},
        {path("log").string(), "it is not an executable file"},
        {"no-such-rook-in-path", "no such program in PATH"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tool);
        process::Command command = replay_command(one_run_recording({"list"}));
        command.env("ROOK", c.tool);
        const process::Output out = output_of(command);
        EXPECT_EQ(out.exit_code(), 1);
        EXPECT_EQ(out.stderr_bytes,
                  "replay: cannot start " + shown_word(c.tool) + ": " + c.why + "\n");
        EXPECT_EQ(out.stdout_bytes, "");
        EXPECT_TRUE(fs::is_empty(path("tmp")));
    }
    EXPECT_EQ(calls_in(path("log")).size(), 0U);
}

// A reader that goes away early (`| head -n 2`) ends the replay as an
// interrupt does: the poller it runs is killed and reaped, its home and the
// runs' output are removed, and it exits 141. Whether SIGPIPE comes to the
// shell or is ignored and the write fails with EPIPE. The reader goes once
// the poller has started; the run after the poller writes a megabyte, more
// than the pipe to the reader holds, so the script meets the closed pipe
// while the poller runs, whatever the timing.
TEST_F(ReplayScript, AReplayThatLosesItsReaderLeavesNothingBehind) {
    TestRecording recording;
    recording.test = "reader_gone";
    recording.homes = {kHome};
    RecordedStep home;
    home.kind = StepKind::home_made;
    home.path = kHome;
    recording.steps.push_back(home);
    for (const std::string command : {"poll", "flood"}) {
        RecordedToolRun run;
        run.program = "/where/the/tests/had/rook";
        run.arguments = {command, "p"};
        run.environment = {{"HOME", kHome.string()}};
        run.background = command == "poll";
        recording.runs.push_back(run);
        RecordedStep started;
        started.kind = StepKind::run_started;
        started.run = recording.runs.size() - 1;
        recording.steps.push_back(started);
    }
    RecordedStep flooded;
    flooded.kind = StepKind::run_ended;
    flooded.run = 1;
    recording.steps.push_back(flooded);

    const struct {
        std::string label;
        std::string shell_prefix;
    } cases[] = {
        {"SIGPIPE as it comes", ""},
        {"SIGPIPE ignored", "trap '' PIPE; "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        for (const char* folder : {"log", "tmp", "cwd"}) {
            fs::remove_all(path(folder));
            fs::create_directory(path(folder));
        }
        const std::string tag = "NATIVE_ROOK_REPLAY_TAG=" + std::to_string(::getpid()) + "-" +
                                std::to_string(&c - cases);
        // The reader goes once it has two lines and the poller has started.
        // The script runs in a session of its own, and its standard error
        // goes to a file, so that the process layer, which ends its child's
        // process group and every holder of its pipes, ends nothing that the
        // script leaves before the census.
        process::Command command = replay_command(
            recording, c.shell_prefix +
                           "{ setsid -w sh \"$1\" 2>stderr; echo $? >status; } | { head -n 2; "
                           "tries=0; "
                           "while [ ! -e \"$FAKE_LOG/poll-p\" ] && [ $tries -lt 3000 ]; do "
                           "sleep 0.01; tries=$((tries + 1)); done; }");
        command.env("NATIVE_ROOK_REPLAY_TAG", tag.substr(tag.find('=') + 1));
        const process::Output out = output_of(command);

        // The poller had started; what was left of it, and of the rest.
        EXPECT_TRUE(fs::exists(path("log/poll-p")));
        const std::vector<std::string> left = test_support::processes_with_environment(tag);
        for (const std::string& process : left) {
            ::kill(std::stoi(process), SIGKILL);
        }
        EXPECT_EQ(left, std::vector<std::string>{});
        EXPECT_TRUE(fs::is_empty(path("tmp")));
        EXPECT_EQ(read_file(path("cwd/status")), "141\n");
        EXPECT_EQ(std::count(out.stdout_bytes.begin(), out.stdout_bytes.end(), '\n'), 2)
            << out.stdout_bytes;
        EXPECT_TRUE(out.stdout_bytes.starts_with("-- home 1: ")) << out.stdout_bytes;
        EXPECT_EQ(out.stderr_bytes, "");
        EXPECT_EQ(read_file(path("cwd/stderr")), "");
    }
}

}  // namespace
}  // namespace harness
