// What a CI job gets from a run besides its console report, read back as the
// CI reads it: the JUnit files (--output-junit, and XML_OUTPUT_FILE, which a
// test engine sets without any option) by junitparser, with every case's file
// and line true to the sources and a kept failure's replay script attached;
// the JSON lines (--output-json) by Python's json module; GitHub's workflow
// commands (--annotations github) by a reader of that syntax; and the step
// summary's table. An interrupted run leaves complete files, and a file that
// cannot be written refuses the run before any test.
#include <signal.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/utf8.hpp"
#include "process/command.hpp"
#include "selftest/checked_output.hpp"
#include "selftest/hostile_run.hpp"
#include "selftest/suite_run.hpp"
#include "test_support/file_text.hpp"
#include "test_support/scratch_folder.hpp"

namespace {

namespace fs = std::filesystem;
using selftest::describe;
using selftest::run_ok;
using test_support::lines_of;
using test_support::read_file;

// The fault that fails exactly two tests, each with a message of its own.
constexpr std::string_view kTwoFailuresFault = "invalid-utf8-everywhere";
const std::vector<std::string> kTwoFailures = {"deferred_send_does_not_wake_idle_poll",
                                               "native_list_empty"};

// One line of junit_ci_read.py's reading.
struct ReadCase {
    std::string name;
    std::string results;  // the result kinds as the reader lists them, e.g. ["Failure"]
    std::string file;
    unsigned line = 0;
    std::vector<std::string> attachments;
};

struct ReadDocument {
    std::string suite;  // the suite's counts as the reader prints them
    std::vector<ReadCase> cases;
};

std::string field(const std::string& line, const std::string& pattern) {
    std::smatch found;
    return std::regex_search(line, found, std::regex(pattern)) ? found[1].str() : "";
}

// junitparser's reading of the JUnit file at `path`.
ReadDocument read_junit(const fs::path& path) {
    const auto read = run_ok(process::Command(PYTHON).args({JUNIT_CI_READ_SCRIPT, path.string()}));
    EXPECT_EQ(read.exit_code(), 0) << describe(read);
    ReadDocument document;
    for (const std::string& line : lines_of(read.stdout_bytes)) {
        if (line.starts_with("{\"errors\"")) {
            document.suite = line;
            continue;
        }
        ReadCase c;
        c.name = field(line, R"x("case":"([^"]*)")x");
        c.results = field(line, R"("results":(\[[^\]]*\]))");
        c.file = field(line, R"x("file":"([^"]*)")x");
        const std::string number = field(line, R"("line":(\d+))");
        c.line = number.empty() ? 0 : static_cast<unsigned>(std::stoul(number));
        const std::string attachments = field(line, R"("attachments":\[([^\]]*)\])");
        static const std::regex kQuoted(R"x("([^"]*)")x");
        for (std::sregex_iterator it(attachments.begin(), attachments.end(), kQuoted), end;
             it != end; ++it) {
            c.attachments.push_back((*it)[1].str());
        }
        document.cases.push_back(std::move(c));
    }
    return document;
}

// Python's json module's reading of the JSON lines at `path`, one canonical
// object per line.
std::vector<std::string> read_json_lines(const fs::path& path) {
    const auto read = run_ok(
        process::Command(PYTHON).args({JSON_LINES_READ_SCRIPT}).stdin_bytes(read_file(path)));
    EXPECT_EQ(read.exit_code(), 0) << describe(read);
    return lines_of(read.stdout_bytes);
}

// The source line that a case names holds its test function's name.
void expect_true_source(const ReadCase& c) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(c.file, "tests/native_rook.cpp");
    const std::vector<std::string> source =
        lines_of(read_file(fs::path(NATIVE_ROOK_SOURCE_DIR) / c.file));
    ASSERT_GE(c.line, 1u);
    ASSERT_LE(c.line, source.size());
    EXPECT_NE(source[c.line - 1].find(c.name + "()"), std::string::npos) << source[c.line - 1];
}

// One workflow command, read as GitHub reads "::name key=value,...::message".
struct WorkflowCommand {
    std::string name;
    std::map<std::string, std::string> properties;
    std::string message;
};

// Undoes the escapes of the workflow command syntax (%25, %0D, %0A, %3A, %2C).
std::string unescaped(std::string_view text) {
    static const std::map<std::string_view, char> kEscapes = {
        {"%25", '%'}, {"%0D", '\r'}, {"%0A", '\n'}, {"%3A", ':'}, {"%2C", ','}};
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto escape = kEscapes.find(text.substr(i, 3));
        if (escape != kEscapes.end()) {
            out += escape->second;
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// The workflow commands among the lines of `output`, in order; a line that
// starts with "::" but is not a well-formed command fails the test.
std::vector<WorkflowCommand> workflow_commands(const std::string& output) {
    static const std::regex kCommand(R"(::([a-z]+)(?: ([^:]*))?::(.*))");
    std::vector<WorkflowCommand> commands;
    for (const std::string& line : lines_of(output)) {
        if (!line.starts_with("::")) {
            continue;
        }
        std::smatch parts;
        if (!std::regex_match(line, parts, kCommand)) {
            ADD_FAILURE() << "not a workflow command: " << line;
            continue;
        }
        WorkflowCommand command{parts[1].str(), {}, unescaped(parts[3].str())};
        const std::string properties = parts[2].str();
        for (std::size_t at = 0; at < properties.size();) {
            const std::size_t end = std::min(properties.find(',', at), properties.size());
            const std::string property = properties.substr(at, end - at);
            const std::size_t equals = property.find('=');
            EXPECT_NE(equals, std::string::npos) << line;
            command.properties[property.substr(0, equals)] = unescaped(property.substr(equals + 1));
            at = end + 1;
        }
        commands.push_back(std::move(command));
    }
    return commands;
}

class CiReports : public test_support::ScratchFolderTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(ScratchFolderTest::SetUp());
        auto listed = selftest::listed_tests(NATIVE_ROOK_FAULTY_PATH);
        ASSERT_TRUE(listed.ok()) << listed.error().message();
        tests_ = std::move(listed).value();
    }

    // The faulty suite with the experimental options enabled and `args`.
    static process::Command unstable(const std::string& program,
                                     const std::vector<std::string>& args) {
        auto command = selftest::clean_command(program);
        command.env("NATIVE_ROOK_UNSTABLE", "1").args({"-Z", "unstable-options"}).args(args);
        return command;
    }

    std::vector<std::string> tests_;  // the registry's, in order
};

TEST_F(CiReports, FilesBesideThePrettyReportAreReadBackWhole) {
    const fs::path junit = path("out.xml");
    const fs::path engine_junit = path("engine.xml");
    const fs::path json = path("out.json");
    const fs::path kept = path("kept");
    const fs::path summary = path("summary.md");
    std::ofstream(summary) << "an earlier step's text\n";
    auto command = unstable(NATIVE_ROOK_FAULTY_PATH,
                            {"--output-junit", junit.string(), "--output-json", json.string(),
                             "--keep-failed", kept.string(), "--annotations", "github"});
    command.env("ROOK_FAULT", std::string(kTwoFailuresFault))
        .env("XML_OUTPUT_FILE", engine_junit.string())
        .env("GITHUB_STEP_SUMMARY", summary.string());
    const auto run = run_ok(command);
    ASSERT_EQ(run.exit_code(), 101) << describe(run);
    const std::string out = base::decode_utf8_lossy(run.stdout_bytes);

    // The console has its pretty report; the workflow commands follow its
    // summary line.
    const std::string summary_head = "test result: FAILED. " + std::to_string(tests_.size() - 2) +
                                     " passed; 2 failed; 0 ignored;";
    const auto summary_at = out.find("\n" + summary_head);
    ASSERT_NE(summary_at, std::string::npos) << describe(run);
    EXPECT_EQ(out.find("\n::"), out.find("\n::", summary_at)) << out;

    // Both JUnit files: every test, each at its true source line; the two
    // failures attach their kept replay script.
    const ReadDocument document = read_junit(junit);
    EXPECT_EQ(document.suite, R"({"errors":0,"failures":2,"skipped":0,"suite":"native_rook",)"
                              R"("tests":)" +
                                  std::to_string(tests_.size()) + "}");
    ASSERT_EQ(document.cases.size(), tests_.size());
    for (std::size_t i = 0; i < tests_.size(); ++i) {
        const ReadCase& c = document.cases[i];
        EXPECT_EQ(c.name, tests_[i]);
        expect_true_source(c);
        const bool failed =
            std::find(kTwoFailures.begin(), kTwoFailures.end(), c.name) != kTwoFailures.end();
        EXPECT_EQ(c.results, failed ? R"(["Failure"])" : "[]") << c.name;
        if (!failed) {
            EXPECT_TRUE(c.attachments.empty()) << c.name;
            continue;
        }
        const fs::path replay = kept / c.name / "replay.sh";
        EXPECT_EQ(c.attachments, std::vector<std::string>{replay.string()}) << c.name;
        EXPECT_TRUE(fs::is_regular_file(replay)) << replay;
    }
    const ReadDocument engine_document = read_junit(engine_junit);
    EXPECT_EQ(engine_document.suite, document.suite);
    EXPECT_EQ(engine_document.cases.size(), document.cases.size());

    // The JSON lines: a suite's start, every test's start and result, its end.
    const std::vector<std::string> json_lines = read_json_lines(json);
    ASSERT_EQ(json_lines.size(), 2 + 2 * tests_.size());
    EXPECT_TRUE(json_lines.front().starts_with(R"({"concurrency":)")) << json_lines.front();
    EXPECT_TRUE(json_lines.back().starts_with(R"({"event":"failed","exec_time":"T","failed":2,)"))
        << json_lines.back();
    for (const std::string& name : kTwoFailures) {
        EXPECT_EQ(std::count_if(json_lines.begin(), json_lines.end(),
                                [&](const std::string& line) {
                                    return line.starts_with(R"({"event":"failed",)") &&
                                           line.find(R"("name":")" + name + "\"") !=
                                               std::string::npos;
                                }),
                  1)
            << name;
    }

    // One ::error per failure, in registry order, at the line of the check
    // that the report names, with the check's message.
    const std::vector<WorkflowCommand> commands = workflow_commands(out);
    ASSERT_EQ(commands.size(), kTwoFailures.size()) << out;
    for (std::size_t i = 0; i < commands.size(); ++i) {
        const WorkflowCommand& annotation = commands[i];
        SCOPED_TRACE(kTwoFailures[i]);
        EXPECT_EQ(annotation.name, "error");
        EXPECT_EQ(annotation.properties.at("title"), kTwoFailures[i]);
        EXPECT_EQ(annotation.properties.at("file"), "tests/native_rook.cpp");
        std::smatch location;
        ASSERT_TRUE(std::regex_search(
            out, location,
            std::regex("thread '" + kTwoFailures[i] +
                       R"(' \(\d+\) failed at tests/native_rook\.cpp:(\d+):\d+:\n)")))
            << out;
        EXPECT_EQ(annotation.properties.at("line"), location[1].str());
        const auto message_at = location.position(0) + location.length(0);
        EXPECT_EQ(out.compare(message_at, annotation.message.size(), annotation.message), 0)
            << annotation.message;
        EXPECT_FALSE(annotation.message.empty());
    }

    // The step summary: what was there, then a table row per test.
    const std::vector<std::string> table = lines_of(read_file(summary));
    ASSERT_EQ(table.size(), 6 + tests_.size());
    EXPECT_EQ(table[0], "an earlier step's text");
    EXPECT_EQ(table[2], "### native_rook: " + std::to_string(tests_.size() - 2) + " ok, 2 FAILED");
    EXPECT_EQ(table[4], "| test | result | time |");
    for (std::size_t i = 0; i < tests_.size(); ++i) {
        const std::string& row = table[6 + i];
        const bool failed =
            std::find(kTwoFailures.begin(), kTwoFailures.end(), tests_[i]) != kTwoFailures.end();
        EXPECT_TRUE(std::regex_match(
            row, std::regex("\\| " + tests_[i] + " \\| " + (failed ? "FAILED" : "ok") +
                            " \\| \\d+\\.\\d{3} s \\|")))
            << row;
    }
}

// An engine cannot pass options: XML_OUTPUT_FILE alone gets the JUnit file,
// and the console's report stays as it is without it.
TEST_F(CiReports, XmlOutputFileIsHonouredWithoutTheOptIn) {
    const fs::path junit = path("test.xml");
    const std::vector<std::string> args = {"--test-threads", "1", "--exact", "native_setup",
                                           "native_stop_all"};
    auto with_file = selftest::clean_command(NATIVE_ROOK_FAULTY_PATH);
    with_file.args(args).env("XML_OUTPUT_FILE", junit.string());
    auto without = selftest::clean_command(NATIVE_ROOK_FAULTY_PATH);
    without.args(args);
    const auto run = run_ok(with_file);
    const auto plain = run_ok(without);
    ASSERT_EQ(run.exit_code(), 0) << describe(run);
    const auto masked = [](const std::string& text) {
        return std::regex_replace(text, std::regex(R"(finished in [0-9.]+s)"), "finished in Ts");
    };
    EXPECT_EQ(masked(run.stdout_bytes), masked(plain.stdout_bytes));
    EXPECT_EQ(run.stderr_bytes, plain.stderr_bytes);

    const ReadDocument document = read_junit(junit);
    EXPECT_EQ(document.suite,
              R"({"errors":0,"failures":0,"skipped":0,"suite":"native_rook","tests":2})");
    ASSERT_EQ(document.cases.size(), 2u);
    for (const ReadCase& c : document.cases) {
        expect_true_source(c);
    }
}

// More failures than a step shows: ten errors and one notice that counts the
// rest. The build with a tool path that names no file fails every test.
TEST_F(CiReports, AnnotationsStopAtTenWithANoticeForTheRest) {
    const auto listed = selftest::listed_tests(NATIVE_ROOK_MISSING_TOOL_PATH);
    ASSERT_TRUE(listed.ok()) << listed.error().message();
    ASSERT_GT(listed.value().size(), 10u);
    const auto run = run_ok(unstable(NATIVE_ROOK_MISSING_TOOL_PATH, {"--annotations", "github"}));
    ASSERT_EQ(run.exit_code(), 101) << describe(run);
    const std::vector<WorkflowCommand> commands = workflow_commands(run.stdout_bytes);
    ASSERT_EQ(commands.size(), 11u) << run.stdout_bytes;
    for (std::size_t i = 0; i < 10; ++i) {
        EXPECT_EQ(commands[i].name, "error");
        EXPECT_EQ(commands[i].properties.at("title"), listed.value()[i]);
        EXPECT_EQ(commands[i].properties.at("file"), "tests/native_rook.cpp");
    }
    const std::size_t rest = listed.value().size() - 10;
    EXPECT_EQ(commands[10].name, "notice");
    EXPECT_TRUE(commands[10].properties.empty());
    EXPECT_EQ(commands[10].message,
              std::to_string(rest) +
                  " more failed tests are not annotated (a step shows at most 10 errors); the "
                  "report above names every failed test");
    // The notice is the last line.
    EXPECT_TRUE(run.stdout_bytes.ends_with(commands[10].message + "\n"));
}

// Interrupted while the pollers hang: each file is a whole document of the
// run so far, read back by its consumer.
TEST_F(CiReports, AnInterruptedRunLeavesCompleteFiles) {
    const fs::path junit = path("out.xml");
    const fs::path engine_junit = path("engine.xml");
    const fs::path json = path("out.json");
    selftest::HostileLaunch launch{
        NATIVE_ROOK_FAULTY_PATH,
        "poll-never-ends",
        {"-Z", "unstable-options", "--test-threads", "4", "--output-junit", junit.string(),
         "--output-json", json.string()}};
    launch.env = {{"NATIVE_ROOK_UNSTABLE", "1"}, {"XML_OUTPUT_FILE", engine_junit.string()}};
    launch.tool_events = true;
    auto run = selftest::HostileRun::start(launch);
    ASSERT_TRUE(run.ok()) << run.error().message();
    const auto waiting = run.value().await_deliver_poller_waiting();
    ASSERT_TRUE(waiting.ok()) << waiting.error().message();
    ASSERT_EQ(::kill(run.value().pid(), SIGINT), 0);
    const auto outcome = run.value().finish();
    ASSERT_TRUE(outcome.output.ok()) << outcome.output.error().message();
    EXPECT_EQ(outcome.output.value().status.signal(), SIGINT)
        << outcome.output.value().status.describe();

    for (const fs::path& file : {junit, engine_junit}) {
        SCOPED_TRACE(file.string());
        const ReadDocument document = read_junit(file);
        ASSERT_EQ(document.cases.size(), tests_.size());
        // native_poll_and_deliver was running: an error.
        const auto poll =
            std::find_if(document.cases.begin(), document.cases.end(),
                         [](const ReadCase& c) { return c.name == "native_poll_and_deliver"; });
        ASSERT_NE(poll, document.cases.end());
        EXPECT_EQ(poll->results, R"(["Error"])");
        EXPECT_NE(document.suite.find(R"("tests":)" + std::to_string(tests_.size())),
                  std::string::npos);
    }
    const std::vector<std::string> json_lines = read_json_lines(json);
    ASSERT_FALSE(json_lines.empty());
    EXPECT_TRUE(json_lines.back().starts_with(R"({"event":"interrupted",)")) << json_lines.back();
    EXPECT_NE(
        std::find(
            json_lines.begin(), json_lines.end(),
            R"({"event":"interrupted","exec_time":"T","name":"native_poll_and_deliver","type":"test"})"),
        json_lines.end());
}

struct UnwritableCase {
    std::string label;
    bool unstable = true;           // with the experimental options enabled
    std::vector<std::string> args;  // after -Z unstable-options
    std::vector<std::pair<std::string, std::string>> env;
    std::string message;  // the error line without "error: "
};

// A destination that cannot be written refuses the run with one line before
// any test, and nothing the run would write is made: not the good report
// file, the kept folder or the timeline named beside it.
TEST_F(CiReports, AnUnwritableDestinationRefusesTheRunAndMakesNothing) {
    const std::string dir = path("").string();
    const std::string missing = path("missing").string();
    const std::vector<UnwritableCase> cases = {
        {"output_junit_in_a_missing_folder",
         true,
         {"--output-junit", missing + "/r.xml"},
         {},
         "cannot write the JUnit report to '" + missing +
             "/r.xml' (named by --output-junit): No such file or directory"},
        {"output_json_a_folder",
         true,
         {"--output-junit", path("good.xml").string(), "--output-json", dir},
         {},
         "cannot write the JSON report to '" + dir + "' (named by --output-json): Is a directory"},
        {"xml_output_file_in_a_missing_folder_without_the_opt_in",
         false,
         {},
         {{"XML_OUTPUT_FILE", missing + "/test.xml"}},
         "cannot write the JUnit report to '" + missing +
             "/test.xml' (named by XML_OUTPUT_FILE): No such file or directory"},
        {"step_summary_in_a_missing_folder",
         true,
         {"--output-junit", path("good.xml").string(), "--annotations", "github"},
         {{"GITHUB_STEP_SUMMARY", missing + "/summary.md"}},
         "cannot append to the step summary '" + missing +
             "/summary.md' (named by GITHUB_STEP_SUMMARY): No such file or directory"},
    };
    for (const UnwritableCase& c : cases) {
        SCOPED_TRACE(c.label);
        auto command = selftest::clean_command(NATIVE_ROOK_FAULTY_PATH);
        if (c.unstable) {
            command = unstable(NATIVE_ROOK_FAULTY_PATH, c.args);
            command.args({"--keep-failed", path("kept").string(), "--timeline",
                          path("trace.json").string()});
        }
        for (const auto& [name, value] : c.env) {
            command.env(name, value);
        }
        const auto run = run_ok(command);
        EXPECT_EQ(run.exit_code(), 101) << describe(run);
        EXPECT_EQ(run.stdout_bytes, "");
        EXPECT_EQ(run.stderr_bytes, "error: " + c.message + "\n");
        EXPECT_TRUE(fs::is_empty(dir)) << "the refused run made something";
    }
}

}  // namespace
