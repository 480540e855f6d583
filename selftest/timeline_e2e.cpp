// --timeline read back as its readers see it: the trace by Python's json
// module, the picture by Python's XML parser, xmllint and rsvg-convert, which
// renders it as a PNG. A run against the fault tool whose poller wakes late (so the wake
// test fails), a run interrupted by SIGINT, and a trace whose command line
// and failure text hold bytes that no JSON or XML may carry as they are.

#include <signal.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "harness/core/run_listener.hpp"
#include "harness/core/test_context.hpp"
#include "harness/run/run_record.hpp"
#include "harness/timeline/timeline_report.hpp"
#include "process/command.hpp"
#include "process/run_observer.hpp"
#include "process/temp_dir.hpp"
#include "selftest/checked_output.hpp"
#include "selftest/hostile_expect.hpp"
#include "selftest/hostile_run.hpp"
#include "selftest/suite_run.hpp"
#include "test_support/scratch_folder.hpp"

namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;
using selftest::run_ok;

const std::string kDeferred = "deferred_send_does_not_wake_idle_poll";

// The reader's lines for the trace or the picture at `path`.
std::vector<std::string> read_back(const char* script, const std::filesystem::path& path) {
    process::Command command(PYTHON);
    command.args({script, path.string()}).env("PYTHONIOENCODING", "utf-8");
    const auto read = run_ok(std::move(command));
    EXPECT_EQ(read.exit_code(), 0) << selftest::describe(read);
    std::vector<std::string> lines;
    std::istringstream in(read.stdout_bytes);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

std::vector<std::string> read_trace(const std::filesystem::path& path) {
    return read_back(TIMELINE_READ_SCRIPT, path);
}

std::vector<std::string> read_picture(const std::filesystem::path& path) {
    return read_back(TIMELINE_PICTURE_READ_SCRIPT, path);
}

// The command lines of the tool runs outlined in `colour`.
std::vector<std::string> outlined(const std::vector<std::string>& picture,
                                  const std::string& colour) {
    std::vector<std::string> commands;
    for (const std::string& line : picture) {
        if (line.starts_with("outlined " + colour + " ")) {
            commands.push_back(line.substr(line.rfind('/') + 1));
        }
    }
    return commands;
}

std::vector<std::string> starting_with(const std::vector<std::string>& lines,
                                       const std::string& prefix) {
    std::vector<std::string> found;
    std::copy_if(lines.begin(), lines.end(), std::back_inserter(found),
                 [&](const std::string& line) { return line.starts_with(prefix); });
    return found;
}

// The seconds of "pauses NAME count=N seconds=S unpaired=N".
double field(const std::string& line, const std::string& name) {
    const auto at = line.find(" " + name + "=");
    return at == std::string::npos ? -1 : std::stod(line.substr(at + name.size() + 2));
}

// xmllint finds the picture well-formed and rsvg-convert renders it.
void expect_picture_renders(const std::filesystem::path& svg, const std::filesystem::path& png) {
    const auto lint = run_ok(process::Command(XMLLINT).args({"--noout", svg.string()}));
    EXPECT_EQ(lint.exit_code(), 0) << selftest::describe(lint);
    EXPECT_EQ(lint.stderr_bytes, "");
    const auto render =
        run_ok(process::Command(RSVG_CONVERT).args({"--output", png.string(), svg.string()}));
    EXPECT_EQ(render.exit_code(), 0) << selftest::describe(render);
    EXPECT_EQ(render.stderr_bytes, "");
    std::ifstream drawn(png, std::ios::binary);
    std::string signature(8, '\0');
    drawn.read(signature.data(), 8);
    EXPECT_EQ(signature, "\x89PNG\r\n\x1a\n"s);
}

class TimelineFiles : public test_support::ScratchFolderTest {
protected:
    selftest::HostileLaunch launch(const std::string& fault, std::vector<std::string> args) const {
        args.insert(args.begin(), {"-Z", "unstable-options", "--test-threads", "2", "--timeline",
                                   path("run.json").string()});
        return selftest::HostileLaunch{
            NATIVE_ROOK_FAULTY_PATH, fault, args, 120s, {{"NATIVE_ROOK_UNSTABLE", "1"}}};
    }
};

// The poller wakes 2.5 s after the normal send: the wake test fails by its
// 2 s limit, stops its poller and reaps it, while the other poll tests wait
// for theirs and pass.
TEST_F(TimelineFiles, ALateWakeShowsOnItsLaneWithItsPausesAndTheFailure) {
    auto run = selftest::HostileRun::start(launch("poll-wake-late-2500ms", {}));
    ASSERT_TRUE(run.ok()) << run.error().message();
    const selftest::HostileOutcome outcome = run.value().finish();
    // The report is the one a run without --timeline gives.
    selftest::expect_run(outcome,
                         {.failures = {{kDeferred,
                                        "normal send did not wake poll within 2 s; captured "
                                        "stdout: ",
                                        "normal send did not wake poll within 2 s; captured "
                                        "stdout: {}"}}});

    const std::vector<std::string> lines = read_trace(path("run.json"));
    EXPECT_EQ(starting_with(lines, "bad "), std::vector<std::string>{});
    EXPECT_EQ(starting_with(lines, "crossing "), std::vector<std::string>{});
    EXPECT_EQ(starting_with(lines, "thread "),
              (std::vector<std::string>{"thread 1 thread 1", "thread 2 thread 2"}));

    // Every test once, on a lane; the wake test started first, on the first.
    const auto listed = selftest::listed_tests(NATIVE_ROOK_FAULTY_PATH);
    ASSERT_TRUE(listed.ok()) << listed.error().message();
    const std::vector<std::string> tests = starting_with(lines, "test ");
    ASSERT_EQ(tests.size(), listed.value().size());
    for (std::size_t i = 0; i < tests.size(); ++i) {
        const std::string& name = listed.value()[i];
        SCOPED_TRACE(name);
        if (name == kDeferred) {
            EXPECT_EQ(tests[i], "test " + kDeferred +
                                    " tid=1 result=failed failure=\"normal send did not wake poll "
                                    "within 2 s; captured stdout: \"");
            continue;
        }
        EXPECT_TRUE(tests[i] == "test " + name + " tid=1 result=ok failure=\"\"" ||
                    tests[i] == "test " + name + " tid=2 result=ok failure=\"\"")
            << tests[i];
    }

    // The picture names every test, and outlines as a fault only the poller
    // of the failed test, not the runs that passing tests expected to exit 1.
    const std::vector<std::string> picture = read_picture(path("run.svg"));
    EXPECT_EQ(starting_with(picture, "title "),
              std::vector<std::string>{"title native_rook: " + std::to_string(tests.size()) +
                                       " tests on 2 threads"});
    for (const std::string& name : listed.value()) {
        EXPECT_NE(std::find(picture.begin(), picture.end(), "text " + name), picture.end()) << name;
    }
    EXPECT_NE(std::find_if(lines.begin(), lines.end(),
                           [](const std::string& line) {
                               return line.find(
                                          " test=native_deliver_no_target interrupted=false "
                                          "exit=exit status: 1 ") != std::string::npos;
                           }),
              lines.end());
    EXPECT_EQ(outlined(picture, "#d50000"),
              std::vector<std::string>{"fault_rook poll parent --setup"});
    EXPECT_EQ(outlined(picture, "#ef6c00"), std::vector<std::string>{});

    // Every tool run lies inside a test of its lane; the wake test's three
    // are its poller, stopped by SIGKILL, and the two sends.
    const std::vector<std::string> runs = starting_with(lines, "run ");
    EXPECT_EQ(runs.size(), 40U);
    EXPECT_EQ(starting_with(lines, "run tid=1 test=NONE"), std::vector<std::string>{});
    EXPECT_EQ(starting_with(lines, "run tid=2 test=NONE"), std::vector<std::string>{});
    std::vector<std::string> deferred_runs;
    for (const std::string& line : starting_with(lines, "run tid=1 test=" + kDeferred + " ")) {
        deferred_runs.push_back(line.substr(0, line.find(" command=")));
    }
    const std::string head = "run tid=1 test=" + kDeferred + " interrupted=false exit=";
    EXPECT_EQ(deferred_runs,
              (std::vector<std::string>{
                  head + R"(exit status: 0 name="fault_rook send parent notifier --deferred")",
                  head + R"(exit status: 0 name="fault_rook send parent notifier")",
                  head + R"(signal: 9 (SIGKILL) name="fault_rook poll parent --setup")"}));

    // 500 ms, 1500 ms, then a check every 100 ms until the 2 s limit.
    const std::vector<std::string> pauses = starting_with(lines, "pauses " + kDeferred + " ");
    ASSERT_EQ(pauses.size(), 1U) << ::testing::PrintToString(lines);
    EXPECT_GE(field(pauses[0], "seconds"), 2.0) << pauses[0];
    EXPECT_GE(field(pauses[0], "count"), 3) << pauses[0];
    EXPECT_EQ(field(pauses[0], "unpaired"), 0) << pauses[0];

    expect_picture_renders(path("run.svg"), path("run.png"));
}

// SIGINT once the wake test's poller waits and its deferred send has begun,
// with the idle window and the wake still ahead: both files are still
// written, with the test and its poller ending at the interrupt.
TEST_F(TimelineFiles, AnInterruptedRunEndsWhatRanAtTheInterruptAndMarksIt) {
    auto launched = launch("", {kDeferred, "native_poll_and_deliver"});
    launched.tool_events = true;
    auto run = selftest::HostileRun::start(launched);
    ASSERT_TRUE(run.ok()) << run.error().message();
    const auto idle =
        run.value().await_tool_event("the wake test's deferred send", [](std::string_view reports) {
            return selftest::has_line(reports, "run send parent notifier --deferred");
        });
    ASSERT_TRUE(idle.ok()) << idle.error().message();
    ASSERT_EQ(::kill(run.value().pid(), SIGINT), 0);
    const selftest::HostileOutcome outcome = run.value().finish();
    ASSERT_TRUE(outcome.output.ok()) << outcome.output.error().message();
    EXPECT_EQ(outcome.output.value().status.signal(), SIGINT)
        << selftest::describe(outcome.output.value());
    EXPECT_EQ(outcome.left_behind, std::vector<std::filesystem::path>{});

    const std::vector<std::string> lines = read_trace(path("run.json"));
    EXPECT_EQ(starting_with(lines, "bad "), std::vector<std::string>{});
    EXPECT_EQ(starting_with(lines, "crossing "), std::vector<std::string>{});
    EXPECT_EQ(
        starting_with(lines, "test " + kDeferred),
        std::vector<std::string>{"test " + kDeferred + " tid=1 result=interrupted failure=\"\""});
    std::vector<std::string> poller;
    for (const std::string& line : starting_with(lines, "run tid=1 ")) {
        if (line.find("poll parent --setup") != std::string::npos) {
            poller.push_back(line.substr(0, line.find(" command=")));
        }
    }
    EXPECT_EQ(poller,
              std::vector<std::string>{"run tid=1 test=" + kDeferred +
                                       " interrupted=true exit=still running at the "
                                       "interrupt name=\"fault_rook poll parent --setup\""});
    // The runs cut short are outlined as such, none as a fault.
    std::vector<std::string> cut;
    for (const std::string& line : starting_with(lines, "run ")) {
        if (line.find(" interrupted=true ") != std::string::npos) {
            const auto name = line.find(" name=\"") + 7;
            cut.push_back(line.substr(name, line.find('"', name) - name));
        }
    }
    const std::vector<std::string> picture = read_picture(path("run.svg"));
    std::vector<std::string> outlined_cut = outlined(picture, "#ef6c00");
    std::sort(cut.begin(), cut.end());
    std::sort(outlined_cut.begin(), outlined_cut.end());
    EXPECT_EQ(outlined_cut, cut);
    EXPECT_EQ(outlined(picture, "#d50000"), std::vector<std::string>{});
    expect_picture_renders(path("run.svg"), path("run.png"));
}

// Bytes that JSON and XML cannot carry as they are, in a tool's command line
// and in a failure's message, of a run cut short in this process.
TEST_F(TimelineFiles, HostileBytesReadBackAsTheProgramShowsThem) {
    static const harness::TestDesc tests[] = {{"a_failed", [] {}}, {"b_running", [] {}}};
    const harness::TestDesc* const selected[] = {&tests[0], &tests[1]};
    const std::string hostile = "q\"b\\s\tn\nesc\x1b ff\xff ]]> <&>";
    auto opened = harness::TimelineReport::open(path("cut.json"));
    ASSERT_TRUE(opened.ok()) << opened.error().message();
    harness::TimelineReport& timeline = *opened.value();
    // As the program does, here for the timeline alone.
    const auto watching = process::observe_tool_runs(timeline.recorder());
    ASSERT_TRUE(watching.ok()) << watching.error().message();
    harness::RunRecord record;
    harness::Listeners listeners;
    listeners.add(record);
    listeners.add(timeline);

    const auto start = harness::RunClock::now();
    listeners.run_started({selected, 0, 2, std::nullopt, start, std::chrono::system_clock::now()});
    listeners.test_started({&tests[0], 0, start});
    listeners.test_started({&tests[1], 1, start});
    std::thread([&] {
        const harness::LaneOfThread lane(1);
        ASSERT_TRUE(process::Command("/bin/true").arg(hostile).output().ok());
    }).join();
    harness::TestOutcome failed{harness::TestStatus::failed, "", ""};
    failed.failure = harness::FailureReport{"thread 'a_failed' (1) failed at x.cpp:1:2:",
                                            "got: " + hostile + "\nsecond line"};
    listeners.test_finished({&tests[0], failed, 0, start, harness::RunClock::now()});
    listeners.run_interrupted(record.interruption(harness::RunClock::now()));
    const auto closed = timeline.close();
    ASSERT_TRUE(closed.ok()) << closed.error().message();

    // As json.dumps writes the text back: invalid UTF-8 as U+FFFD.
    const std::string shown = R"(q\"b\\s\tn\nesc\u001b ff)"s + "\xef\xbf\xbd" + " ]]> <&>";
    const std::vector<std::string> lines = read_trace(path("cut.json"));
    EXPECT_EQ(
        starting_with(lines, "test "),
        (std::vector<std::string>{R"(test a_failed tid=1 result=failed failure="got: q\"b\\s\tn")",
                                  R"(test b_running tid=2 result=interrupted failure="")"}));
    const std::vector<std::string> runs = starting_with(lines, "run ");
    ASSERT_EQ(runs.size(), 1U);
    EXPECT_EQ(runs[0],
              "run tid=2 test=b_running interrupted=false exit=exit status: 0 name=\"true '" +
                  shown + "'\" command=\"/bin/true '" + shown + "'\"");
    expect_picture_renders(path("cut.svg"), path("cut.png"));
}

}  // namespace
