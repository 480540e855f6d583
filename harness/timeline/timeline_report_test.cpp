// What --timeline writes: the trace and the picture of a run beside its
// report, and a path that cannot hold them refused before any test.
#include "harness/timeline/timeline_report.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <thread>

#include "harness/core/failure.hpp"
#include "harness/core/test_context.hpp"
#include "process/temp_dir.hpp"
#include "test_support/fake_console.hpp"
#include "test_support/file_text.hpp"
#include "test_support/harness_run.hpp"
#include "test_support/scratch_folder.hpp"

namespace harness {
namespace {

using namespace std::chrono_literals;
using test_support::read_file;

using TimelineFiles = test_support::ScratchFolderTest;

TEST_F(TimelineFiles, ARunWritesItsTestsAndPausesOnTheirLanesAndKeepsItsReport) {
    static const TestDesc tests[] = {
        {"a_pauses",
         [] {
             const PauseMark mark(20ms);
             std::this_thread::sleep_for(20ms);
         }},
        {"b_fails", [] { harness::fail("b \"went\" <wrong>\nsecond line"); }}};
    test_support::FakeConsole console;
    console.variables["NATIVE_ROOK_UNSTABLE"] = "1";
    const std::string trace = path("run.trace.json").string();
    const auto run = test_support::run_harness(
        {"-Zunstable-options", "--test-threads", "1", "--timeline", trace}, tests, console);
    EXPECT_EQ(run.status, 101);
    EXPECT_EQ(run.err, "");
    test_support::FakeConsole plain_console;
    const auto plain = test_support::run_harness({"--test-threads", "1"}, tests, plain_console);
    // The same report, but for the thread id and the time.
    const auto without_time = [](const std::string& out) {
        static const std::regex thread_id(R"(\(\d+\) failed at)");
        return std::regex_replace(out.substr(0, out.rfind("finished in")), thread_id, "(ID)");
    };
    EXPECT_EQ(without_time(run.out), without_time(plain.out));

    const std::string text = read_file(trace);
    EXPECT_TRUE(text.starts_with("{\"traceEvents\":[")) << text;
    EXPECT_NE(text.find("\"name\":\"a_pauses\",\"cat\":\"test\",\"ph\":\"X\""), std::string::npos);
    EXPECT_NE(text.find("\"name\":\"pause start\",\"cat\":\"pause\",\"ph\":\"i\""),
              std::string::npos);
    EXPECT_NE(text.find("\"tid\":1,\"s\":\"t\",\"args\":{\"pause\":0,\"planned_ms\":20}"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("\"result\":\"failed\",\"failure\":\"b \\\"went\\\" <wrong>\""),
              std::string::npos)
        << text;
    const std::string picture = read_file(path("run.trace.svg"));
    EXPECT_TRUE(picture.ends_with("</svg>\n"));
    // Its name written out, in its bar or in its row's key.
    EXPECT_NE(picture.find(">b_fails</t"), std::string::npos);
    EXPECT_NE(picture.find("b &quot;went&quot; &lt;wrong&gt;"), std::string::npos);
}

// The console of the run below, for its test body.
const test_support::FakeConsole* warned_console = nullptr;

TEST_F(TimelineFiles, TheLongTestWarningIsAnInstantOnTheTestsLane) {
    // b_long runs until the harness has warned about it, however long the
    // harness takes to notice on a busy machine.
    static const TestDesc tests[] = {
        {"a_quick", [] {}},
        {"b_long", [] {
             if (!warned_console->wait_for_out("test b_long has been running for over", 60s)) {
                 harness::fail("no warning about b_long within 60 s");
             }
         }}};
    test_support::FakeConsole console;
    warned_console = &console;
    console.variables["NATIVE_ROOK_UNSTABLE"] = "1";
    CoordinatorConfig config;
    config.long_running_after = 50ms;
    const std::string trace = path("long.json").string();
    const auto run = test_support::run_harness(
        {"-Zunstable-options", "--test-threads", "2", "--timeline", trace}, tests, console, config);
    ASSERT_EQ(run.status, 0) << run.err;
    ASSERT_NE(run.out.find("test b_long has been running for over 0 seconds"), std::string::npos)
        << run.out;
    const std::string text = read_file(trace);
    const auto b_long = text.find(R"({"name":"b_long","cat":"test","ph":"X")");
    ASSERT_NE(b_long, std::string::npos) << text;
    const std::string tid = text.substr(text.find(R"("tid":)", b_long), 7);  // one digit
    EXPECT_NE(text.find(R"({"name":"running for over 0 s","cat":"warning","ph":"i")"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find(tid + R"(,"s":"t","args":{"test":"b_long"}})"), std::string::npos) << text;
}

TEST_F(TimelineFiles, APathThatCannotHoldBothFilesIsRefusedBeforeAnyTest) {
    struct Case {
        std::filesystem::path trace;
        std::string message;
    };
    const std::filesystem::path missing = path("no-such-dir") / "run.json";
    std::filesystem::create_directory(path("taken.svg"));
    const Case cases[] = {
        {path("run.svg"), "the timeline's trace and its picture would both be written to '" +
                              path("run.svg").string() +
                              "': give the trace a name that does not end in .svg"},
        // Where case does not count, t.SVG and t.svg are one file.
        {path("run.SVG"), "the timeline's trace and its picture would both be written to '" +
                              path("run.SVG").string() +
                              "': give the trace a name that does not end in .svg"},
        {path("taken.json"),
         "cannot write the timeline to '" + path("taken.svg").string() + "': Is a directory"},
        {missing,
         "cannot write the timeline to '" + missing.string() + "': No such file or directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.trace);
        const auto opened = TimelineReport::open(c.trace);
        ASSERT_FALSE(opened.ok());
        EXPECT_EQ(opened.error().message(), c.message);
    }
    // Refused, and nothing made: the folder holds what the cases laid down.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(scratch()),
                            std::filesystem::directory_iterator()),
              1);
    EXPECT_EQ(TimelineReport::picture_path("out/run"), "out/run.svg");
    EXPECT_EQ(TimelineReport::picture_path("out/run.trace.json"), "out/run.trace.svg");
}

// Where the body below makes the picture's place a folder.
std::filesystem::path blocked_picture;

// The files are written when the run ends, each beside its place first: when
// the picture cannot be written, the earlier trace stays as it was.
TEST_F(TimelineFiles, APictureThatCannotBeWrittenLeavesTheEarlierTraceAsItWas) {
    static const TestDesc tests[] = {
        {"a_blocks_the_picture", [] { std::filesystem::create_directory(blocked_picture); }}};
    blocked_picture = path("run.svg");
    std::ofstream(path("run.json"), std::ios::binary) << "earlier trace";
    test_support::FakeConsole console;
    console.variables["NATIVE_ROOK_UNSTABLE"] = "1";
    const auto run = test_support::run_harness(
        {"-Zunstable-options", "--timeline", path("run.json").string()}, tests, console);
    EXPECT_EQ(run.status, 101);
    EXPECT_EQ(run.err, "error: cannot write the timeline's picture to '" +
                           path("run.svg").string() + "': Is a directory\n");
    EXPECT_EQ(read_file(path("run.json")), "earlier trace");
    // No half-written file is left beside them.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(scratch()),
                            std::filesystem::directory_iterator()),
              2);
}

}  // namespace
}  // namespace harness
