// Nothing outlives a run of the test program, however it ends: interrupted by
// a signal at any moment, failing with a poller left running, cut off by a
// reader that hangs up, writing to a full disk, or stopping a hung tool at
// NATIVE_ROOK_TOOL_TIMEOUT.
//
// Each run is checked for four things: how it ended; that no process that it
// started is left (every process started below the run carries a marker in
// its environment, and /proc is searched for it); that its private TMPDIR is
// empty; and that a pipe the program inherited from its caller reaches its end
// as soon as the program has ended (no tool held on to it).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <random>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "base/fd.hpp"
#include "base/utf8.hpp"
#include "process/command.hpp"
#include "process/temp_dir.hpp"
#include "selftest/hostile_expect.hpp"
#include "selftest/hostile_run.hpp"
#include "selftest/suite_run.hpp"
#include "test_support/case_label.hpp"

namespace {

using test_support::PrintTo;

using namespace std::chrono_literals;
using selftest::exit_code_message;
using selftest::ExpectedReport;
using selftest::HostileLaunch;
using selftest::HostileOutcome;

constexpr std::string_view kMarkerVariable = "NATIVE_ROOK_E2E_MARKER";
constexpr int kPipeEndPatienceMs = 30'000;

// Whether the process already has SIGKILL pending (as a member of a group
// that was killed, or by its parent's death), which it cannot survive: it may
// still be on its way out for a moment after the program itself has been
// reaped.
bool being_killed(const std::filesystem::path& process) {
    std::ifstream status(process / "status");
    constexpr unsigned long long kSigkillBit = 1ULL << (SIGKILL - 1);
    for (std::string line; std::getline(status, line);) {
        for (const std::string_view field : {"SigPnd:", "ShdPnd:"}) {
            if (line.starts_with(field) &&
                (std::stoull(line.substr(field.size()), nullptr, 16) & kSigkillBit) != 0) {
                return true;
            }
        }
    }
    return false;
}

// The processes whose environment holds `marker` and that are not being
// killed already; each is killed on the way, so that one test's leftovers
// never trouble the next.
std::vector<std::string> marked_processes(const std::string& marker) {
    const std::string needle = std::string(kMarkerVariable) + "=" + marker;
    std::vector<std::string> found;
    std::error_code error;
    for (std::filesystem::directory_iterator it("/proc", error), end; !error && it != end;
         it.increment(error)) {
        const std::string pid = it->path().filename().string();
        if (pid.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        std::ifstream environ(it->path() / "environ", std::ios::binary);
        const std::string entries((std::istreambuf_iterator<char>(environ)), {});
        if (entries.find(needle + '\0') == std::string::npos || being_killed(it->path())) {
            continue;
        }
        std::ifstream cmdline(it->path() / "cmdline", std::ios::binary);
        std::string command((std::istreambuf_iterator<char>(cmdline)), {});
        std::replace(command.begin(), command.end(), '\0', ' ');
        found.push_back(pid + ": " + command);
        ::kill(std::stoi(pid), SIGKILL);
    }
    return found;
}

// A marker, an inherited pipe and a private folder for one run.
class LeftoverProbe {
public:
    LeftoverProbe() {
        std::random_device random;
        marker_ = std::to_string(random()) + std::to_string(random());
        auto dir = process::TempDir::create();
        if (!dir) {
            throw std::runtime_error(dir.error().message());
        }
        dir_.emplace(std::move(dir).value());
        fifo_ = dir_->path() / "inherited";
        if (::mkfifo(fifo_.c_str(), 0600) != 0) {
            throw std::runtime_error("cannot make a fifo");
        }
        // Opened first, and without blocking, so that the program's open for
        // writing finds a reader.
        reader_ = base::Fd(::open(fifo_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
        if (!reader_.valid()) {
            throw std::runtime_error("cannot open the fifo");
        }
    }

    // `program` with `args`, started through a shell that gives it the write
    // end of the pipe as descriptor 7, as a CI job's runner might.
    HostileLaunch launch(std::string program, std::string fault,
                         std::vector<std::string> args = {}) const {
        std::vector<std::string> shell_args = {"-c", "exec \"$0\" \"$@\" 7>\"$NR_E2E_FIFO\"",
                                               std::move(program)};
        shell_args.insert(shell_args.end(), args.begin(), args.end());
        return HostileLaunch{
            .program = "/bin/sh",
            .fault = std::move(fault),
            .args = std::move(shell_args),
            .env = {{std::string(kMarkerVariable), marker_}, {"NR_E2E_FIFO", fifo_.string()}}};
    }

    const std::string& marker() const { return marker_; }
    const std::filesystem::path& fifo() const { return fifo_; }

    // Checks everything but how the run ended: `left_in_tmpdir` lists the
    // run's private TMPDIR.
    void expect_nothing_left(const std::vector<std::filesystem::path>& left_in_tmpdir) const {
        EXPECT_TRUE(left_in_tmpdir.empty())
            << "left in TMPDIR: " << testing::PrintToString(left_in_tmpdir);
        const auto processes = marked_processes(marker_);
        EXPECT_TRUE(processes.empty()) << "still running: " << testing::PrintToString(processes);
        // A process being killed may hold the pipe until it is gone, which a
        // busy machine can delay: the wait is for the end, bounded generously.
        pollfd watched{reader_.get(), POLLIN, 0};
        const int ready = ::poll(&watched, 1, kPipeEndPatienceMs);
        EXPECT_TRUE(ready == 1 && (watched.revents & POLLHUP) != 0)
            << "the inherited pipe did not reach its end within " << kPipeEndPatienceMs / 1000
            << " s of the program's end";
    }

private:
    std::string marker_;
    std::optional<process::TempDir> dir_;
    std::filesystem::path fifo_;
    base::Fd reader_;
};

HostileOutcome finish(base::Result<selftest::HostileRun> run) {
    if (!run) {
        return HostileOutcome{run.error(), {}};
    }
    return run.value().finish();
}

// ---- Interrupts -------------------------------------------------------------

// The moments of a run that hangs in two tests, each known by what the run
// shows, never by a time: a slow machine or a sanitizer moves them all.
enum class Moment {
    // The fault tool reports its first run: the run, and its interrupt watch,
    // have begun; sandboxes are being made and the first tools start.
    first_tool_run,
    // Both pollers that never end wait, and the wake test has begun its
    // deferred send: its idle window and 2 s wake limit are still ahead.
    pollers_waiting,
    // A result line for every test but the two hung ones.
    only_hung_tests_left,
};

struct InterruptCase {
    const char* label;
    int signal;
    Moment moment;
    // Tests that must be named as still running.
    std::vector<std::string_view> running;
};

std::string interrupt_line(int signal) {
    return std::string("error: the run was interrupted by ") + (signal == SIGINT    ? "SIGINT"
                                                                : signal == SIGTERM ? "SIGTERM"
                                                                                    : "SIGHUP");
}

// Whether `report` holds the result line of `test`, whatever its result.
bool has_result_line(std::string_view report, std::string_view test) {
    const std::string head = "test " + std::string(test) + " ... ";
    return selftest::has_line(report, head + "ok") || selftest::has_line(report, head + "FAILED");
}

// Waits until `run` has reached `moment`; `hung` names the tests that never end.
base::Result<base::Done> reach(Moment moment, selftest::HostileRun& run,
                               const std::vector<std::string_view>& hung) {
    switch (moment) {
        case Moment::first_tool_run:
            return run.await_tool_event("the first run of the tool", [](std::string_view reports) {
                return reports.starts_with("run ") || reports.find("\nrun ") != reports.npos;
            });
        case Moment::pollers_waiting:
            return run.await_tool_event(
                "the two pollers waiting and the wake test's deferred send",
                [](std::string_view reports) {
                    return selftest::has_line(reports, "waiting p2ptest") &&
                           selftest::has_line(reports, "waiting parent") &&
                           selftest::has_line(reports, "run send parent notifier --deferred");
                });
        case Moment::only_hung_tests_left: {
            auto listed = selftest::listed_tests(NATIVE_ROOK_FAULTY_PATH);
            if (!listed) {
                return listed.error();
            }
            std::vector<std::string> others;
            for (const std::string& test : listed.value()) {
                if (std::find(hung.begin(), hung.end(), test) == hung.end()) {
                    others.push_back(test);
                }
            }
            return run.await_stdout("the result lines of every test but the hung ones",
                                    [&others](std::string_view report) {
                                        return std::all_of(others.begin(), others.end(),
                                                           [report](const std::string& test) {
                                                               return has_result_line(report, test);
                                                           });
                                    });
        }
    }
    return base::Error("unknown moment");
}

class Interrupted : public testing::TestWithParam<InterruptCase> {};

// Pollers that never end by themselves keep the run going until the signal.
// Four threads, so that the hung tests do not keep the others from starting.
TEST_P(Interrupted, EndsEverythingAndDiesByTheSignal) {
    const InterruptCase& c = GetParam();
    const LeftoverProbe probe;
    auto launch = probe.launch(NATIVE_ROOK_FAULTY_PATH, "poll-never-ends", {"--test-threads", "4"});
    launch.tool_events = true;
    auto run = selftest::HostileRun::start(launch);
    ASSERT_TRUE(run.ok()) << run.error().message();
    const auto reached =
        reach(c.moment, run.value(), {"native_poll_and_deliver", "native_spool_fallback"});
    ASSERT_TRUE(reached.ok()) << reached.error().message();
    ASSERT_EQ(::kill(run.value().pid(), c.signal), 0);
    const auto outcome = run.value().finish();
    ASSERT_TRUE(outcome.output.ok()) << outcome.output.error().message();
    const auto& output = outcome.output.value();

    EXPECT_EQ(output.status.signal(), c.signal) << output.status.describe();
    const std::string err = base::decode_utf8_lossy(output.stderr_bytes);
    EXPECT_EQ(err.rfind(interrupt_line(c.signal), 0), 0u) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    for (const std::string_view test : c.running) {
        EXPECT_NE(err.find(test), std::string::npos) << err;
    }
    probe.expect_nothing_left(outcome.left_behind);
}

INSTANTIATE_TEST_SUITE_P(
    SignalsAndMoments, Interrupted,
    testing::Values(
        InterruptCase{"sigint_at_start", SIGINT, Moment::first_tool_run, {}},
        InterruptCase{"sigterm_at_start", SIGTERM, Moment::first_tool_run, {}},
        InterruptCase{"sighup_at_start", SIGHUP, Moment::first_tool_run, {}},
        InterruptCase{"sigint_mid_run",
                      SIGINT,
                      Moment::pollers_waiting,
                      {"native_poll_and_deliver", "deferred_send_does_not_wake_idle_poll"}},
        InterruptCase{"sigterm_mid_run",
                      SIGTERM,
                      Moment::pollers_waiting,
                      {"native_poll_and_deliver", "deferred_send_does_not_wake_idle_poll"}},
        InterruptCase{"sighup_mid_run",
                      SIGHUP,
                      Moment::pollers_waiting,
                      {"native_poll_and_deliver", "deferred_send_does_not_wake_idle_poll"}},
        InterruptCase{"sigint_when_only_hung_tests_run",
                      SIGINT,
                      Moment::only_hung_tests_left,
                      {"native_poll_and_deliver", "native_spool_fallback"}},
        InterruptCase{"sigterm_when_only_hung_tests_run",
                      SIGTERM,
                      Moment::only_hung_tests_left,
                      {"native_poll_and_deliver", "native_spool_fallback"}},
        InterruptCase{"sighup_when_only_hung_tests_run",
                      SIGHUP,
                      Moment::only_hung_tests_left,
                      {"native_poll_and_deliver", "native_spool_fallback"}}),
    test_support::CaseLabel());

// ---- Runs that end by themselves --------------------------------------------

// The poll tests fail, and native_poll_and_deliver leaves its poller (which
// ignores SIGTERM and has a child) running when it fails: the program ends it
// after the summary, and the report stays exactly as it would be.
TEST(Leftovers, AFailingRunEndsThePollersItsTestsLeftRunning) {
    const LeftoverProbe probe;
    const auto outcome = finish(selftest::HostileRun::start(
        probe.launch(NATIVE_ROOK_FAULTY_PATH, "poll-never-ends-deliver-fails")));
    selftest::expect_run(
        outcome,
        ExpectedReport{
            .failures = {
                {"deferred_send_does_not_wake_idle_poll",
                 "normal send did not wake poll within 2 s; captured stdout: ",
                 "normal send did not wake poll within 2 s; captured stdout: {}"},
                {"native_poll_and_deliver",
                 "deliver should confirm SENT:p2ptest, got: delivery failed: the message store "
                 "is unavailable\n",
                 "deliver should confirm SENT:p2ptest, got: {}"},
                {"native_spool_fallback", exit_code_message(1, 0)}}});
    probe.expect_nothing_left(outcome.left_behind);
}

// Each poller wait is bounded: the two poll tests that wait for their poller
// fail at the limit with its message, and the run ends soon after.
TEST(Leftovers, AHungPollerIsStoppedAtTheToolTimeout) {
    const LeftoverProbe probe;
    auto launch = probe.launch(NATIVE_ROOK_FAULTY_PATH, "poll-never-ends", {"--test-threads", "4"});
    launch.env.emplace_back("NATIVE_ROOK_TOOL_TIMEOUT", "3");
    launch.tool_events = true;
    auto run = selftest::HostileRun::start(launch);
    ASSERT_TRUE(run.ok()) << run.error().message();
    const auto waiting = run.value().await_deliver_poller_waiting();
    ASSERT_TRUE(waiting.ok()) << waiting.error().message();
    const auto poller_waits_since = std::chrono::steady_clock::now();
    const auto outcome = run.value().finish();
    const auto run_ended_after = std::chrono::steady_clock::now() - poller_waits_since;
    const auto stopped = [](std::string_view id, std::string_view extra) {
        return std::string(FAULT_ROOK_PATH) + " poll " + std::string(id) + std::string(extra) +
               " ran longer than NATIVE_ROOK_TOOL_TIMEOUT allows (3 s) and was stopped with its "
               "process group\n--- its standard output until then ---\n\n--- its standard error "
               "until then ---\nWAITING:" +
               std::string(id) + "\n";
    };
    selftest::expect_run(
        outcome, ExpectedReport{
                     .failures = {{"deferred_send_does_not_wake_idle_poll",
                                   "normal send did not wake poll within 2 s; captured stdout: ",
                                   "normal send did not wake poll within 2 s; captured stdout: {}"},
                                  {"native_poll_and_deliver",
                                   "failed to wait for poll: " + stopped("p2ptest", " --setup"),
                                   "failed to wait for poll"},
                                  {"native_spool_fallback",
                                   "failed to wait for poll spool: " + stopped("spooltest", ""),
                                   "failed to wait for poll spool"}}});
    probe.expect_nothing_left(outcome.left_behind);
    // From the poller's wait to the run's end: the test's 500 ms pause, the
    // 3 s limit and a few tool runs, with the spool test's poller a little
    // behind; about 4 s. 20 s leave a machine ten times slower its room; a
    // wait that the limit did not end would last until the watchdog's 120 s.
    EXPECT_LT(run_ended_after, 20s);
}

// ---- Output that cannot be written ------------------------------------------

// The reader takes the first line and hangs up, as `native_rook | head -1`:
// the run stops at the next write instead of dying by SIGPIPE.
TEST(BrokenOutput, AReaderThatHangsUpStopsTheRunWithStatus101) {
    const LeftoverProbe probe;
    auto tmp = process::TempDir::create();
    ASSERT_TRUE(tmp.ok()) << tmp.error().message();
    // The shell hands the program's own status back through a file.
    const auto status_file = probe.fifo().parent_path() / "status";
    const auto piped =
        selftest::clean_command("/bin/sh")
            .env("TMPDIR", tmp.value().path().string())
            .env(std::string(kMarkerVariable), probe.marker())
            .env("NR_E2E_FIFO", probe.fifo().string())
            .args({"-c", "{ \"$0\" 7>\"$NR_E2E_FIFO\"; echo $? >\"$1\"; } | head -n 1",
                   NATIVE_ROOK_PATH, status_file.string()})
            .output();
    ASSERT_TRUE(piped.ok()) << piped.error().message();
    std::ifstream status_in(status_file);
    int status = -1;
    status_in >> status;
    EXPECT_EQ(status, 101) << selftest::describe(piped.value());
    EXPECT_EQ(piped.value().stdout_bytes, "\n");
    EXPECT_EQ(base::decode_utf8_lossy(piped.value().stderr_bytes),
              "error: cannot write to standard output: Broken pipe\n");

    std::vector<std::filesystem::path> left;
    std::error_code error;
    for (std::filesystem::directory_iterator it(tmp.value().path(), error), end;
         !error && it != end; it.increment(error)) {
        left.push_back(it->path());
    }
    probe.expect_nothing_left(left);
}

struct FullDiskCase {
    const char* label;
    std::vector<std::string> args;
};

class FullDisk : public testing::TestWithParam<FullDiskCase> {};

// Standard output on /dev/full: the first write fails with ENOSPC.
TEST_P(FullDisk, AReportThatCannotBeWrittenEndsWithStatus101AndSaysWhy) {
    const LeftoverProbe probe;
    auto launch = probe.launch(NATIVE_ROOK_PATH, "", GetParam().args);
    launch.args[1] = "exec \"$0\" \"$@\" 7>\"$NR_E2E_FIFO\" >/dev/full";
    const auto outcome = finish(selftest::HostileRun::start(launch));
    ASSERT_TRUE(outcome.output.ok()) << outcome.output.error().message();
    const auto& output = outcome.output.value();
    EXPECT_EQ(output.status.exit_code(), 101) << output.status.describe();
    EXPECT_EQ(base::decode_utf8_lossy(output.stderr_bytes),
              "error: cannot write to standard output: No space left on device\n");
    probe.expect_nothing_left(outcome.left_behind);
}

INSTANTIATE_TEST_SUITE_P(Forms, FullDisk,
                         testing::Values(FullDiskCase{"report", {}},
                                         FullDiskCase{"listing", {"--list"}},
                                         FullDiskCase{"help", {"--help"}}),
                         test_support::CaseLabel());

// ---- Processes a tool leaves running ----------------------------------------

// How a test of the run ends: passed, or failed with a message that matches.
struct StrayExpectation {
    std::string_view test;
    // Empty: the test passes. Else a pattern for its whole failure message.
    std::string failure = {};
};

struct StrayCase {
    const char* label;
    std::string fault;
    std::vector<std::string> args;
    bool leaks_fail = false;
    // Whether the warnings name the tool run (the process stayed in its
    // group, or held its streams) or only "a tool run" (it left the group).
    bool names_the_run = true;
    std::vector<StrayExpectation> tests;
};

std::string escaped(std::string_view text) {
    std::string out;
    for (const char c : text) {
        if (std::string_view(".^$|()[]{}*+?\\").find(c) != std::string_view::npos) {
            out += '\\';
        }
        out += c;
    }
    return out;
}

// The deliver run of each test, as the warnings and messages name it.
std::string deliver_run(std::string_view test) {
    return std::string(FAULT_ROOK_PATH) +
           (test == "native_deliver" ? " deliver recvr senderid" : " deliver nosuchid fromid");
}

constexpr std::string_view kSleeper = R"(pid [0-9]+: sleep 300)";

std::string held_failure(std::string_view test, std::string_view prefix, int exit_code) {
    return escaped(std::string(prefix) + ": " + deliver_run(test) + " ended (exit status: " +
                   std::to_string(exit_code) + "), but a process it left running (") +
           std::string(kSleeper) +
           escaped(") held its standard error open for 5 s after that; it was ended");
}

std::string leak_failure(std::string_view test) {
    return escaped(
               "the test's tool runs left processes running; they were ended:\n  the tool run '" +
               deliver_run(test) + "' left ") +
           std::string(kSleeper);
}

const std::vector<std::string> kBothDeliverTests = {"--exact", "native_deliver",
                                                    "native_deliver_no_target"};

class StraysOfATool : public testing::TestWithParam<StrayCase> {};

// Each way of leaving a process behind: the run names each one once on
// standard error, with its test and, where it can be told, its tool run; the
// tests pass, unless the process held the run's output open; and nothing of
// the run is alive once the program has ended.
TEST_P(StraysOfATool, AreEndedAndNamedOnce) {
    const StrayCase& c = GetParam();
    const LeftoverProbe probe;
    std::vector<std::string> args = c.args;
    auto launch = probe.launch(NATIVE_ROOK_FAULTY_PATH, c.fault, args);
    if (c.leaks_fail) {
        launch.env.emplace_back("NATIVE_ROOK_UNSTABLE", "1");
    }
    const auto outcome = finish(selftest::HostileRun::start(launch));
    ASSERT_TRUE(outcome.output.ok()) << outcome.output.error().message();
    const auto& output = outcome.output.value();
    const std::string context = selftest::describe(output);

    const bool any_fails =
        std::any_of(c.tests.begin(), c.tests.end(),
                    [](const StrayExpectation& e) { return !e.failure.empty(); });
    EXPECT_EQ(output.status.exit_code(), any_fails ? 101 : 0) << context;
    const auto parsed = selftest::parse_report(base::decode_utf8_lossy(output.stdout_bytes));
    ASSERT_TRUE(parsed.report) << parsed.error << "\n" << context;
    for (const StrayExpectation& expected : c.tests) {
        const auto result = std::find_if(
            parsed.report->results.begin(), parsed.report->results.end(),
            [&](const selftest::ResultLine& line) { return line.name == expected.test; });
        ASSERT_NE(result, parsed.report->results.end()) << expected.test << "\n" << context;
        EXPECT_EQ(result->word, expected.failure.empty() ? "ok" : "FAILED") << context;
        if (expected.failure.empty()) {
            continue;
        }
        const auto block =
            std::find_if(parsed.report->captured.begin(), parsed.report->captured.end(),
                         [&](const selftest::CapturedBlock& b) { return b.name == expected.test; });
        ASSERT_NE(block, parsed.report->captured.end()) << context;
        const auto failure = selftest::parse_failure_text(block->text);
        ASSERT_TRUE(failure.failure) << failure.error << "\n" << block->text;
        EXPECT_EQ(failure.failure->file, "tests/native_rook.cpp");
        EXPECT_TRUE(std::regex_match(failure.failure->message, std::regex(expected.failure)))
            << failure.failure->message << "\n  does not match\n"
            << expected.failure;
    }

    // Standard error holds the warnings, one per test, and nothing else.
    const std::string err = base::decode_utf8_lossy(output.stderr_bytes);
    std::size_t lines = 0;
    for (const StrayExpectation& expected : c.tests) {
        const std::string who = c.names_the_run
                                    ? escaped("the tool run '" + deliver_run(expected.test) + "'")
                                    : std::string("a tool run");
        const std::regex warning(
            "(^|\n)" + escaped("warning: " + std::string(expected.test) + ": ") + who +
            " left a process running \\(" + std::string(kSleeper) + "\\); it was ended\n");
        EXPECT_TRUE(std::regex_search(err, warning)) << expected.test << " is not warned of:\n"
                                                     << err;
        ++lines;
    }
    EXPECT_EQ(static_cast<std::size_t>(std::count(err.begin(), err.end(), '\n')), lines) << err;
    probe.expect_nothing_left(outcome.left_behind);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, StraysOfATool,
    testing::Values(
        StrayCase{"child_in_the_tool_group",
                  "deliver-leaves-child",
                  kBothDeliverTests,
                  false,
                  true,
                  {{"native_deliver"}, {"native_deliver_no_target"}}},
        StrayCase{"daemon_in_a_session_of_its_own",
                  "deliver-leaves-daemon",
                  kBothDeliverTests,
                  false,
                  false,
                  {{"native_deliver"}, {"native_deliver_no_target"}}},
        StrayCase{"double_forked_daemon",
                  "deliver-leaves-double-forked-daemon",
                  kBothDeliverTests,
                  false,
                  false,
                  {{"native_deliver"}, {"native_deliver_no_target"}}},
        // The run cannot end while its streams are open: the holder is
        // ended, and the test fails, naming the run, its status and the holder.
        StrayCase{"daemon_holding_the_standard_error",
                  "deliver-leaves-daemon-holding-stderr",
                  kBothDeliverTests,
                  false,
                  true,
                  {{"native_deliver", held_failure("native_deliver", "deliver failed", 0)},
                   {"native_deliver_no_target",
                    held_failure("native_deliver_no_target", "deliver_no_target failed", 1)}}},
        // Exactly the tests that left something fail; the others pass.
        StrayCase{"leak_result_fail",
                  "deliver-leaves-child",
                  {"-Z", "unstable-options", "--leak-result", "fail", "--exact", "native_deliver",
                   "native_list_empty", "native_deliver_no_target", "native_setup"},
                  true,
                  true,
                  {{"native_deliver", leak_failure("native_deliver")},
                   {"native_deliver_no_target", leak_failure("native_deliver_no_target")}}}),
    test_support::CaseLabel());

// The holder of a run's streams is found within the bound of a few seconds
// after the tool's end, also with NATIVE_ROOK_TOOL_TIMEOUT set: the tool had
// ended, so the run is not reported as having run too long.
TEST(StraysOfATool, AHeldStreamEndsTheRunWithinItsBoundAndIsNoTimeout) {
    const LeftoverProbe probe;
    auto launch = probe.launch(NATIVE_ROOK_FAULTY_PATH, "deliver-leaves-daemon-holding-stderr",
                               {"--exact", "native_deliver"});
    launch.env.emplace_back("NATIVE_ROOK_TOOL_TIMEOUT", "2");
    const auto outcome = finish(selftest::HostileRun::start(launch));
    ASSERT_TRUE(outcome.output.ok()) << outcome.output.error().message();
    const auto& output = outcome.output.value();
    const std::string report = base::decode_utf8_lossy(output.stdout_bytes);
    EXPECT_EQ(output.status.exit_code(), 101) << selftest::describe(output);
    EXPECT_NE(report.find("held its standard error open for 5 s after that; it was ended"),
              std::string::npos)
        << report;
    EXPECT_EQ(report.find("ran longer than"), std::string::npos) << report;
    // The bound (5 s) and the holder's SIGTERM; 60 s leave a machine ten
    // times slower its room, far below the watchdog's 120 s.
    EXPECT_LT(output.elapsed, 60s);
    probe.expect_nothing_left(outcome.left_behind);
}

}  // namespace
