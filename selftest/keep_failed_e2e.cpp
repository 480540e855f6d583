// --keep-failed with the built program against the fault tool. A failed
// test's folder holds its transcript, its home and a replay script; the
// replay, run against the fault tool, makes the same calls as the test did
// (arguments, standard input, environment, the files met at each call's
// start), as the fault tool's call log shows; the report names the folder. A
// test still running at an interrupt keeps its folder too, and an interrupt at
// any moment keeps exactly the tests the report calls interrupted, none of
// them as failed.
#include <signal.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/utf8.hpp"
#include "process/command.hpp"
#include "process/temp_dir.hpp"
#include "selftest/checked_output.hpp"
#include "selftest/hostile_run.hpp"
#include "selftest/suite_run.hpp"
#include "test_support/case_label.hpp"
#include "test_support/file_text.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using selftest::run_ok;
using test_support::PrintTo;
using test_support::read_file;

constexpr auto kRunLimit = 120s;

bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

std::vector<fs::path> entries_of(const fs::path& folder) {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(folder)) {
        found.push_back(entry.path());
    }
    return found;
}

// The calls of the call log, grouped by the home they ran in, in the order
// they were made. Each call is its line without its home, with what the tool
// itself makes differently on each run left out: the names of the messages
// it spools (they hold the time), and, unless the test laid its perch
// records down itself, the size and digest of the files under .nst (its
// records hold its pid and the time).
std::map<std::string, std::vector<std::string>> calls_by_home(const fs::path& log,
                                                              bool compare_records) {
    std::map<std::string, std::vector<std::string>> calls;
    std::istringstream lines(read_file(log));
    for (std::string line; std::getline(lines, line);) {
        const std::smatch parts = [&] {
            std::smatch found;
            std::regex_match(line, found, std::regex("call home=(\\S*) (.*) files=(\\S*)"));
            return found;
        }();
        if (parts.empty()) {
            ADD_FAILURE() << "not a call: " << line;
            continue;
        }
        std::string files = parts[3].str();
        files = std::regex_replace(files, std::regex("/inbox/[^:,]*:"), "/inbox/<message>:");
        if (!compare_records) {
            files = std::regex_replace(files, std::regex("(\\.nst/[^:,]*:f):[^,]*"), "$1");
        }
        calls[parts[1].str()].push_back(parts[2].str() + " files=" + files);
    }
    return calls;
}

class KeptFailures : public ::testing::Test {
protected:
    void SetUp() override {
        for (std::optional<process::TempDir>* dir : {&tmp_, &scratch_}) {
            auto made = process::TempDir::create();
            ASSERT_TRUE(made.ok()) << made.error().message();
            dir->emplace(std::move(made).value());
        }
    }

    // The sandboxes' and the replay's temporary folder, empty between runs.
    fs::path tmp() const { return tmp_->path(); }
    fs::path path(const std::string& name) const { return scratch_->path() / name; }
    fs::path kept() const { return path("kept"); }

    // A command of the fault tool's world: the fault, the call log, the
    // private temporary folder and a session id that only the identity
    // tests must not pass on.
    process::Command with_fault(process::Command command, const std::string& fault,
                                const fs::path& log) const {
        command.env("TMPDIR", tmp().string())
            .env("ROOK_FAULT", fault)
            .env("ROOK_CALL_LOG", log.string())
            .env("ROOK_SESSION_ID", "from-the-caller")
            .time_limit({kRunLimit, "the end-to-end test's limit"});
        return command;
    }

    process::Command program(const std::vector<std::string>& tests) const {
        auto command = selftest::clean_command(NATIVE_ROOK_FAULTY_PATH);
        command.env("NATIVE_ROOK_UNSTABLE", "1")
            .args({"-Z", "unstable-options", "--keep-failed", kept().string(), "--exact"})
            .args(tests);
        return command;
    }

private:
    std::optional<process::TempDir> tmp_;
    std::optional<process::TempDir> scratch_;
};

struct ReplayCase {
    std::string fault;
    std::string test;
    std::string message;  // a part of the failure message
    // The test lays its perch records down itself, so their bytes are the
    // same in the replay.
    bool compare_records = false;
};

const ReplayCase kReplayCases[] = {
    // A poll test: a run to completion, a poller waited for.
    {"poll-spool-never-handed-over", "native_spool_fallback",
     "poll should have received the spooled message, got stdout: "},
    // An identity test: ROOK_SESSION_ID removed from one run, kept in another.
    {"deliver-no-send-hint", "native_deliver_without_from_arg_resolution_error",
     "error should contain command hint, got: Could not determine your perch\n"},
    // Hand-made perch records laid down before the run.
    {"session-resume-lists-worker", "native_session_resume_skip_worker",
     "session-resume should NOT include worker perch 'testbird-w1', got: ", true},
    // A pause, and a poller the test leaves running when it fails.
    {"send-deferred-exit1", "deferred_send_does_not_wake_idle_poll",
     "rook send --deferred should exit 0; stderr: deferred queue unavailable\n"},
};

TEST_F(KeptFailures, TheReplayMakesTheSameCallsAsTheFailedTest) {
    for (const ReplayCase& c : kReplayCases) {
        SCOPED_TRACE(c.test);
        const fs::path test_log = path(c.test + ".test.log");
        const fs::path replay_log = path(c.test + ".replay.log");
        const fs::path folder = kept() / c.test;

        // The failed test beside one that passes.
        const auto run =
            run_ok(with_fault(program({c.test, "native_list_empty"}), c.fault, test_log));
        EXPECT_EQ(run.exit_code(), 101) << selftest::describe(run);
        EXPECT_EQ(run.stderr_bytes, "");
        EXPECT_TRUE(has(run.stdout_bytes, c.message)) << run.stdout_bytes;
        EXPECT_TRUE(has(run.stdout_bytes, "\nkept: " + folder.string() + "\n\n"))
            << run.stdout_bytes;
        EXPECT_FALSE(fs::exists(kept() / "native_list_empty"));
        EXPECT_EQ(entries_of(tmp()), std::vector<fs::path>{});

        const std::string transcript = read_file(folder / "transcript.txt");
        EXPECT_TRUE(has(transcript, "\nThe test failed. thread '" + c.test.substr(0, 15)))
            << transcript;
        EXPECT_TRUE(fs::is_regular_file(folder / "home/.zodizu/settings.json"));

        const auto replay =
            run_ok(with_fault(process::Command("/bin/sh").arg((folder / "replay.sh").string()),
                              c.fault, replay_log)
                       .env("ROOK", FAULT_ROOK_PATH)
                       .env_remove("KEEP"));
        EXPECT_EQ(replay.exit_code(), 0) << selftest::describe(replay);
        EXPECT_EQ(replay.stderr_bytes, "");
        EXPECT_EQ(entries_of(tmp()), std::vector<fs::path>{});

        // The test's home is the one whose first call is not list's.
        const auto tested = calls_by_home(test_log, c.compare_records);
        const auto replayed = calls_by_home(replay_log, c.compare_records);
        ASSERT_EQ(tested.size(), 2U) << read_file(test_log);
        ASSERT_EQ(replayed.size(), 1U) << read_file(replay_log);
        std::vector<std::string> test_calls;
        for (const auto& [home, calls] : tested) {
            if (!has(calls.front(), "args=list ")) {
                test_calls = calls;
            }
        }
        EXPECT_EQ(replayed.begin()->second, test_calls);
        for (const std::string& call : test_calls) {
            EXPECT_TRUE(has(call, " home_shape=ok ")) << call;
        }
    }
}

// The replay gives each run what the test gave it: pipes for its standard
// input, output and error, as the fault tool says on standard error, in the
// test's transcript and in the replay's output alike. Without the call log,
// which reads the input and hands the tool a copy in a file.
TEST_F(KeptFailures, TheReplayGivesEachRunPipesAsTheTestDid) {
    const std::string test = "native_list_empty";
    const std::string streams =
        "fault_rook: standard input: pipe, standard output: pipe, standard error: pipe\n";
    auto command = with_fault(program({test}), "report-streams", path("log"));
    const auto run = run_ok(command.env_remove("ROOK_CALL_LOG"));
    EXPECT_EQ(run.exit_code(), 101) << selftest::describe(run);
    const std::string transcript = read_file(kept() / test / "transcript.txt");
    EXPECT_TRUE(has(transcript, "    | " + streams)) << transcript;

    auto replay_command =
        with_fault(process::Command("/bin/sh").arg((kept() / test / "replay.sh").string()),
                   "report-streams", path("log"));
    replay_command.env_remove("ROOK_CALL_LOG").env("ROOK", FAULT_ROOK_PATH).env_remove("KEEP");
    const auto replay = run_ok(replay_command);
    EXPECT_EQ(replay.exit_code(), 0) << selftest::describe(replay);
    EXPECT_TRUE(has(replay.stdout_bytes,
                    "-- run 1 ended: exit status 3\nstandard output: empty\n"
                    "standard error, " +
                        std::to_string(streams.size()) + " bytes:\n" + streams))
        << replay.stdout_bytes;
    EXPECT_EQ(entries_of(tmp()), std::vector<fs::path>{});
}

// The identity test's record shows the session variable removed from the
// run under test and passed to its setup; the replay does the same.
TEST_F(KeptFailures, TheTranscriptShowsEachRunsEnvironmentAndEnd) {
    const std::string test = "native_deliver_without_from_arg_resolution_error";
    const auto run = run_ok(with_fault(program({test}), "deliver-no-send-hint", path("log")));
    EXPECT_EQ(run.exit_code(), 101) << selftest::describe(run);
    const std::string transcript = read_file(kept() / test / "transcript.txt");
    const std::string tool = FAULT_ROOK_PATH;
    for (const std::string& part : std::vector<std::string>{
             "    command: " + tool + " setup targetid\n",
             "    command: " + tool + " deliver targetid\n",
             std::string("    removed from the environment: ROOK_SESSION_ID\n"),
             std::string("    standard input, through a pipe, 13 bytes:\n    | test message\n"),
             std::string(": exit status: 1\n    standard output: empty\n"
                         "    standard error, 31 bytes:\n    | Could not determine your perch\n"),
             std::string("\n    | error should contain command hint, got: Could not determine your "
                         "perch\n"),
         }) {
        EXPECT_TRUE(has(transcript, part)) << part << "\n--- in ---\n" << transcript;
    }
    // Only the run under test has the variable removed.
    const std::regex removed("removed from the environment");
    EXPECT_EQ(std::distance(std::sregex_iterator(transcript.begin(), transcript.end(), removed),
                            std::sregex_iterator()),
              1);
}

// The machine-read reports name the folder as their readers see them: the
// failed case's system-err in junitparser, the failed line's "kept" in
// Python's json; a case that passed carries nothing.
TEST_F(KeptFailures, TheMachineReadReportsNameTheFolder) {
    constexpr std::string_view kReadJunit = R"py(
import sys
from junitparser import JUnitXml
for suite in JUnitXml.fromfile(sys.stdin.buffer):
    for case in suite:
        print(case.name, repr((case.system_err or "").split("\n")[0]))
)py";
    constexpr std::string_view kReadJson = R"py(
import json, sys
for line in sys.stdin:
    event = json.loads(line)
    if event["type"] == "test" and event["event"] in ("ok", "failed"):
        print(event["name"], repr(event.get("kept")))
)py";
    const std::string test = "native_spool_fallback";
    const std::string kept_line = "kept: " + (kept() / test).string();
    struct Case {
        std::string format;
        std::string_view reader;
        std::string expected;
    };
    const Case cases[] = {
        {"junit", kReadJunit, "native_list_empty ''\n" + test + " '" + kept_line + "'\n"},
        {"json", kReadJson,
         "native_list_empty None\n" + test + " '" + (kept() / test).string() + "'\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        auto command = program({"native_list_empty", test});
        command.args({"--test-threads", "1", "--format", c.format});
        const auto run =
            run_ok(with_fault(std::move(command), "poll-spool-never-handed-over", path("log")));
        EXPECT_EQ(run.exit_code(), 101) << selftest::describe(run);
        const auto read = run_ok(process::Command(PYTHON)
                                     .args({"-c", std::string(c.reader)})
                                     .env("PYTHONIOENCODING", "utf-8")
                                     .stdin_bytes(run.stdout_bytes));
        EXPECT_EQ(read.stderr_bytes, "");
        EXPECT_EQ(read.stdout_bytes, c.expected);
    }
}

// SIGINT while the wake test's poller waits: the test's folder is kept with
// its home as it was then, the line on standard error names it, and no
// sandbox is left behind.
TEST_F(KeptFailures, ATestRunningAtAnInterruptKeepsItsFolder) {
    const std::string test = "deferred_send_does_not_wake_idle_poll";
    auto command = program({test});
    command.env("TMPDIR", tmp().string());
    auto child = command.spawn();
    ASSERT_TRUE(child.ok()) << child.error().message();

    // The poller has set its perch up: it waits.
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    bool waiting = false;
    while (!waiting && std::chrono::steady_clock::now() < deadline) {
        for (const fs::path& home : entries_of(tmp())) {
            waiting = waiting || fs::exists(home / ".nst/rookery/parent/ready");
        }
        if (!waiting) {
            std::this_thread::sleep_for(10ms);
        }
    }
    ASSERT_TRUE(waiting) << "the poller did not set its perch up within 60 s";
    ASSERT_EQ(::kill(child.value().pid(), SIGINT), 0);
    const auto ended = child.value().wait_with_output();
    ASSERT_TRUE(ended.ok()) << ended.error().message();
    EXPECT_EQ(ended.value().status.signal(), SIGINT) << selftest::describe(ended.value());
    const fs::path folder = kept() / test;
    EXPECT_TRUE(has(ended.value().stderr_bytes,
                    "note: kept the interrupted test " + test + " in " + folder.string() + "\n"))
        << ended.value().stderr_bytes;

    const std::string transcript = read_file(folder / "transcript.txt");
    EXPECT_TRUE(has(transcript, ", which was interrupted.\n")) << transcript;
    EXPECT_TRUE(has(transcript, "] run 1, spawned (pid ")) << transcript;
    EXPECT_TRUE(has(transcript,
                    "The test was still running when the run was interrupted by "
                    "SIGINT.\n"))
        << transcript;
    EXPECT_TRUE(fs::exists(folder / "home/.nst/rookery/parent/ready"));
    EXPECT_TRUE(fs::is_regular_file(folder / "replay.sh"));
    EXPECT_EQ(entries_of(tmp()), std::vector<fs::path>{});
}

// With --repeat each failed run keeps a folder of its own, named by its
// repetition, and the failure block of that run names it; a run that passed
// keeps nothing. The fault fails about one `list` in three.
TEST_F(KeptFailures, EachFailedRepetitionKeepsAFolderOfItsOwn) {
    const std::string test = "native_list_empty";
    auto command = program({test});
    command.args({"--repeat", "30", "--test-threads", "2"});
    const auto run = run_ok(with_fault(std::move(command), "list-fails-one-in-three", path("log")));

    std::set<std::string> failed;
    const std::regex result_line("test " + test + " \\(repetition ([0-9]+)\\) \\.\\.\\. FAILED");
    std::istringstream lines(run.stdout_bytes);
    for (std::string line; std::getline(lines, line);) {
        if (std::smatch found; std::regex_match(line, found, result_line)) {
            failed.insert(found[1].str());
        }
    }
    // At least one in 30 fails unless the fault is broken: (2/3)^30 < 1e-5.
    ASSERT_FALSE(failed.empty()) << run.stdout_bytes;
    EXPECT_EQ(run.exit_code(), 101) << selftest::describe(run);

    std::set<std::string> kept_runs;
    for (const fs::path& entry : entries_of(kept() / test)) {
        if (fs::is_directory(entry)) {
            kept_runs.insert(entry.filename().string());
        }
    }
    EXPECT_EQ(kept_runs, failed);
    for (const std::string& repetition : failed) {
        SCOPED_TRACE("repetition " + repetition);
        const fs::path folder = kept() / test / repetition;
        EXPECT_TRUE(fs::is_regular_file(folder / "transcript.txt"));
        EXPECT_TRUE(fs::is_regular_file(folder / "replay.sh"));
        EXPECT_TRUE(fs::is_directory(folder / "home/.zodizu"));
        EXPECT_TRUE(has(run.stdout_bytes,
                        "---- " + test + " (repetition " + repetition + ") stdout ----\n"))
            << run.stdout_bytes;
        EXPECT_TRUE(has(run.stdout_bytes, "kept: " + folder.string() + "\n")) << run.stdout_bytes;
    }
}

// ---- Interrupts at any moment ------------------------------------------------

// The whole suite with --keep-failed, on four threads, interrupted by SIGINT
// at a moment the fault tool reports (never a time: a slow machine moves
// them all): as a test starts its first tool run, as a poller starts, in the
// middle of the run while tests end and start around the signal, and while
// pollers wait. Whatever each test was doing, the tests that standard error
// calls still running are exactly those kept, each with a note line and a
// transcript that says it was interrupted; none is reported or kept as
// failed, since a check that fails because the interrupt ended its tool is
// no failure of the test.
struct InterruptedKeepCase {
    const char* label;
    std::string fault;  // empty: the tool behaves, and no test fails by itself
    std::vector<std::string> args;
    std::string moment;
    std::function<bool(std::string_view reports)> reached;
    // Tests that the fault keeps running until the signal: surely interrupted.
    std::vector<std::string> hung = {};
};

// The number of tool runs the fault tool has reported.
std::size_t tool_runs(std::string_view reports) {
    std::size_t runs = reports.starts_with("run ") ? 1 : 0;
    for (std::size_t at = reports.find("\nrun "); at != reports.npos;
         at = reports.find("\nrun ", at + 1)) {
        ++runs;
    }
    return runs;
}

std::function<bool(std::string_view)> after_tool_runs(std::size_t count) {
    return [count](std::string_view reports) { return tool_runs(reports) >= count; };
}

// "T" and "T (repetition N)", as the report names a run, to its kept folder.
fs::path folder_of(const fs::path& kept, const std::string& name) {
    std::smatch parts;
    if (std::regex_match(name, parts, std::regex("(\\S+) \\(repetition ([0-9]+)\\)"))) {
        return kept / parts[1].str() / parts[2].str();
    }
    return kept / name;
}

// The runs that the interrupt line names as still running.
std::vector<std::string> still_running(const std::string& err) {
    const std::string head = "error: the run was interrupted by SIGINT; tests still running: ";
    const std::size_t at = err.find(head);
    if (at == std::string::npos) {
        return {};
    }
    const std::size_t from = at + head.size();
    std::istringstream list(err.substr(from, err.find('\n', from) - from));
    std::vector<std::string> names;
    for (std::string name; std::getline(list, name, ',');) {
        names.push_back(name.substr(name.starts_with(" ") ? 1 : 0));
    }
    return names;
}

// The folders that the note lines name.
std::set<std::string> noted_folders(const std::string& err) {
    std::set<std::string> folders;
    const std::regex note("note: kept the interrupted test \\S+ in (.*)");
    std::istringstream lines(err);
    for (std::string line; std::getline(lines, line);) {
        if (std::smatch found; std::regex_match(line, found, note)) {
            folders.insert(found[1].str());
        }
    }
    return folders;
}

// Every folder kept: each that holds a transcript, outside the copied homes.
std::set<std::string> kept_folders(const fs::path& kept) {
    std::set<std::string> folders;
    if (!fs::exists(kept)) {
        return folders;
    }
    for (auto it = fs::recursive_directory_iterator(kept); it != fs::recursive_directory_iterator();
         ++it) {
        if (it->is_directory() && it->path().filename().string().starts_with("home")) {
            it.disable_recursion_pending();
        } else if (it->path().filename() == "transcript.txt") {
            folders.insert(it->path().parent_path().string());
        }
    }
    return folders;
}

// "EVENT NAME" for each test line of a JSON report, read by Python's json.
std::string json_test_events(const std::string& report) {
    constexpr std::string_view kRead = R"py(
import json, sys
for line in sys.stdin:
    event = json.loads(line)
    if event["type"] == "test" and event["event"] != "started":
        print(event["event"], event["name"])
)py";
    return run_ok(process::Command(PYTHON)
                      .args({"-c", std::string(kRead)})
                      .env("PYTHONIOENCODING", "utf-8")
                      .stdin_bytes(report))
        .stdout_bytes;
}

class InterruptedKeep : public KeptFailures,
                        public ::testing::WithParamInterface<InterruptedKeepCase> {};

TEST_P(InterruptedKeep, KeepsEveryTestStillRunningAsInterruptedAndNoneAsFailed) {
    const InterruptedKeepCase& c = GetParam();
    selftest::HostileLaunch launch{
        .program = NATIVE_ROOK_FAULTY_PATH,
        .fault = c.fault,
        .args = {"-Z", "unstable-options", "--keep-failed", kept().string(), "--test-threads", "4"},
        .env = {{"NATIVE_ROOK_UNSTABLE", "1"}},
        .tool_events = true};
    launch.args.insert(launch.args.end(), c.args.begin(), c.args.end());
    auto run = selftest::HostileRun::start(launch);
    ASSERT_TRUE(run.ok()) << run.error().message();
    const auto reached = run.value().await_tool_event(c.moment, c.reached);
    ASSERT_TRUE(reached.ok()) << reached.error().message();
    ASSERT_EQ(::kill(run.value().pid(), SIGINT), 0);
    const auto outcome = run.value().finish();
    ASSERT_TRUE(outcome.output.ok()) << outcome.output.error().message();
    const auto& output = outcome.output.value();
    const std::string out = base::decode_utf8_lossy(output.stdout_bytes);
    const std::string err = base::decode_utf8_lossy(output.stderr_bytes);
    EXPECT_EQ(output.status.signal(), SIGINT) << output.status.describe() << "\n" << err;
    EXPECT_EQ(outcome.left_behind, std::vector<fs::path>{});

    const std::vector<std::string> running = still_running(err);
    for (const std::string& hung : c.hung) {
        EXPECT_NE(std::find(running.begin(), running.end(), hung), running.end())
            << hung << " is not named still running:\n"
            << err;
    }
    std::set<std::string> expected;
    for (const std::string& name : running) {
        expected.insert(folder_of(kept(), name).string());
    }
    EXPECT_EQ(noted_folders(err), expected) << err;
    EXPECT_EQ(kept_folders(kept()), expected) << err;
    for (const std::string& folder : expected) {
        SCOPED_TRACE(folder);
        if (!fs::exists(fs::path(folder) / "transcript.txt")) {
            continue;  // named missing above
        }
        const std::string transcript = read_file(fs::path(folder) / "transcript.txt");
        EXPECT_TRUE(has(transcript, ", which was interrupted.\n")) << transcript;
        EXPECT_TRUE(
            has(transcript, "The test was still running when the run was interrupted by SIGINT.\n"))
            << transcript;
        EXPECT_FALSE(has(transcript, "The test failed.")) << transcript;
    }

    // The report calls the same runs interrupted, and none failed: but for
    // the runs that passed and those never started, it has no other result.
    std::string expected_report;
    std::string report;
    if (std::find(c.args.begin(), c.args.end(), "json") != c.args.end()) {
        for (const std::string& name : running) {
            expected_report += "interrupted " + name + "\n";
        }
        std::istringstream lines(json_test_events(output.stdout_bytes));
        for (std::string line; std::getline(lines, line);) {
            const bool told = line.starts_with("ok ") || line.starts_with("not_run ");
            report += told ? "" : line + "\n";
        }
    } else {
        for (const std::string& name : running) {
            expected_report += "test " + name + " ... interrupted\n";
        }
        std::istringstream lines(out);
        for (std::string line; std::getline(lines, line);) {
            const bool result = line.starts_with("test ") && !line.ends_with(" ... ok") &&
                                line.find(" ... ") != std::string::npos;
            report += result ? line + "\n" : "";
        }
        EXPECT_FALSE(has(out, "kept: ")) << out;
    }
    EXPECT_EQ(report, expected_report) << out;
}

const InterruptedKeepCase kInterruptedKeepCases[] = {
    {"as_the_first_tool_run_starts", "", {}, "the first tool run", after_tool_runs(1)},
    {"as_a_poller_starts",
     "",
     {},
     "a poller's start",
     [](std::string_view reports) {
         return reports.starts_with("run poll ") || reports.find("\nrun poll ") != reports.npos;
     }},
    {"mid_run", "", {}, "the 40th tool run", after_tool_runs(40)},
    {"mid_run_with_repetitions", "", {"--repeat", "5"}, "the 150th tool run", after_tool_runs(150)},
    {"while_pollers_wait_in_json",
     "poll-never-ends",
     {"--format", "json"},
     "both pollers that never end waiting",
     [](std::string_view reports) {
         return selftest::has_line(reports, "waiting p2ptest") &&
                selftest::has_line(reports, "waiting parent");
     },
     {"native_poll_and_deliver", "deferred_send_does_not_wake_idle_poll"}},
};

INSTANTIATE_TEST_SUITE_P(Moments, InterruptedKeep, ::testing::ValuesIn(kInterruptedKeepCases),
                         test_support::CaseLabel());

}  // namespace
