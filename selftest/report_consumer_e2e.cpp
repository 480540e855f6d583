// The JUnit and JSON reports read back by the tools that consume them: the
// JUnit document by xmllint and by junitparser (as a CI server reads it), the
// JSON lines by Python's json module. The tool's output holds ESC, NUL, bytes
// that are not UTF-8 and "]]>"; whatever the bytes, the consumers must see
// the same tests, results and failure messages that the program reported.

#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "base/utf8.hpp"
#include "harness/console/console_sink.hpp"
#include "harness/core/run_listener.hpp"
#include "harness/report/junit_report.hpp"
#include "harness/run/run_record.hpp"
#include "selftest/checked_output.hpp"
#include "selftest/suite_run.hpp"

namespace {

using namespace std::string_literals;
using selftest::describe;
using selftest::run_ok;

// The check's message of native_list_empty under the fault "list-hostile-bytes",
// as the test itself has it: the tool's standard error decoded with each
// invalid byte (FF, FE) replaced by U+FFFD.
const std::string kHostileMessage =
    "list_empty stderr should contain 'No rooks.', got: \x1b[31mNo rooks\x1b[0m"s + '\0' +
    " \xef\xbf\xbd\xef\xbf\xbd ]]> <b>&amp;\n2nd ]]> line\n";
const std::string kLocation =
    "thread 'native_list_empty' (ID) failed at tests/native_rook.cpp:L:C:";

// `text` as Python's json.dumps writes it with ensure_ascii=False.
std::string json_quote(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            default:
                if (static_cast<unsigned char>(c) < 0x20) {
                    char escape[8];
                    std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c));
                    out += escape;
                } else {
                    out += c;
                }
        }
    }
    return out + "\"";
}

// What XML shows of the message: the control characters as visible escapes.
std::string as_in_xml(std::string text) {
    for (const auto& [raw, shown] : {std::pair{"\x1b"s, "\\x1B"s}, std::pair{"\0"s, "\\x00"s}}) {
        for (auto at = text.find(raw); at != std::string::npos;
             at = text.find(raw, at + shown.size())) {
            text.replace(at, raw.size(), shown);
        }
    }
    return text;
}

// The lines of `text` with the thread id and the source line and column of
// failure locations masked, as kLocation has them.
std::vector<std::string> masked_lines(const std::string& text) {
    static const std::regex location(R"(\(\d+\) failed at tests/native_rook\.cpp:\d+:\d+:)");
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(
            std::regex_replace(line, location, "(ID) failed at tests/native_rook.cpp:L:C:"));
    }
    return lines;
}

process::Output consume(const std::string& program, const std::vector<std::string>& args,
                        const std::string& input) {
    process::Command command(program);
    command.args(args).env("PYTHONIOENCODING", "utf-8").stdin_bytes(input);
    return run_ok(std::move(command));
}

// junitparser's reading of `xml`, after xmllint has found it well-formed.
std::vector<std::string> read_junit(const std::string& xml) {
    const auto lint = consume(XMLLINT, {"--noout", "-"}, xml);
    EXPECT_EQ(lint.exit_code(), 0) << describe(lint) << "\n" << xml;
    EXPECT_EQ(lint.stderr_bytes, "");
    const auto read = consume(PYTHON, {JUNIT_READ_SCRIPT}, xml);
    EXPECT_EQ(read.exit_code(), 0) << describe(read);
    return masked_lines(read.stdout_bytes);
}

process::Command unstable_faulty(const std::vector<std::string>& args) {
    auto command = selftest::clean_command(NATIVE_ROOK_FAULTY_PATH);
    command.env("NATIVE_ROOK_UNSTABLE", "1").env("ROOK_FAULT", "list-hostile-bytes");
    command.args({"-Z", "unstable-options"}).args(args);
    return command;
}

TEST(JunitConsumers, SeeTheTestsResultsAndMessagesOfAFailingRun) {
    const auto run = run_ok(unstable_faulty({"--format", "junit"}));
    EXPECT_EQ(run.exit_code(), 101) << describe(run);
    EXPECT_EQ(run.stderr_bytes, "");
    const auto lines = read_junit(run.stdout_bytes);
    const auto listed = selftest::listed_tests(NATIVE_ROOK_FAULTY_PATH);
    ASSERT_TRUE(listed.ok()) << listed.error().message();

    std::vector<std::string> expected = {
        R"({"errors":0,"failures":1,"properties":{},"skipped":0,"suite":"native_rook","tests":)" +
        std::to_string(listed.value().size()) + R"(,"timed":true})"};
    const std::string shown = as_in_xml(kHostileMessage);
    for (const std::string& name : listed.value()) {
        const std::string head =
            R"({"case":")" + name + R"(","classname":"native_rook","results":)";
        if (name != "native_list_empty") {
            expected.push_back(head + R"([],"system_out":null,"timed":true})");
            continue;
        }
        const std::string headline = shown.substr(0, shown.find('\n'));
        expected.push_back(
            head + R"([{"kind":"Failure","message":)" + json_quote(headline) + R"(,"text":)" +
            json_quote(kLocation + "\n" + shown) + R"(}],"system_out":)" +
            json_quote("\n" + kLocation + "\n" + shown + "\n") + R"(,"timed":true})");
    }
    EXPECT_EQ(lines, expected);
}

TEST(JsonConsumers, ParseEveryLineOfAFailingRun) {
    const auto run =
        run_ok(unstable_faulty({"--format", "json", "--test-threads", "1", "--exact",
                                "native_list_empty", "native_setup", "native_stop_all"}));
    EXPECT_EQ(run.exit_code(), 101) << describe(run);
    EXPECT_EQ(run.stderr_bytes, "");
    const auto read = consume(PYTHON, {JSON_LINES_READ_SCRIPT}, run.stdout_bytes);
    ASSERT_EQ(read.exit_code(), 0) << describe(read) << base::decode_utf8_lossy(run.stdout_bytes);

    const auto listed = selftest::listed_tests(NATIVE_ROOK_FAULTY_PATH);
    ASSERT_TRUE(listed.ok()) << listed.error().message();
    const std::string filtered_out = std::to_string(listed.value().size() - 3);

    const std::string headline = kHostileMessage.substr(0, kHostileMessage.find('\n'));
    const std::vector<std::string> expected = {
        R"({"concurrency":1,"event":"started","filtered_out":)" + filtered_out +
            R"(,"format_version":1,"test_count":3,"type":"suite"})",
        R"({"event":"started","name":"native_list_empty","type":"test"})",
        R"({"event":"failed","exec_time":"T","failure":)" +
            json_quote(kLocation + "\n" + kHostileMessage) + R"(,"message":)" +
            json_quote(headline) + R"(,"name":"native_list_empty","stdout":)" +
            json_quote("\n" + kLocation + "\n" + kHostileMessage + "\n") + R"(,"type":"test"})",
        R"({"event":"started","name":"native_setup","type":"test"})",
        R"({"event":"ok","exec_time":"T","name":"native_setup","type":"test"})",
        R"({"event":"started","name":"native_stop_all","type":"test"})",
        R"({"event":"ok","exec_time":"T","name":"native_stop_all","type":"test"})",
        R"({"event":"failed","exec_time":"T","failed":1,"filtered_out":)" + filtered_out +
            R"(,"ignored":0,"interrupted":0,"not_run":0,"passed":2,"type":"suite"})",
    };
    EXPECT_EQ(masked_lines(read.stdout_bytes), expected);
}

// An interrupted run's document, made in this process by firing the events
// the harness fires: one test finished with raw hostile bytes in its output,
// one still running, one never started.
TEST(JunitConsumers, ReadTheDocumentOfAnInterruptedRun) {
    using namespace std::chrono_literals;
    static const harness::TestDesc tests[] = {
        {"a_done", [] {}}, {"b_running", [] {}}, {"c_waiting", [] {}}};
    const harness::TestDesc* const selected[] = {&tests[0], &tests[1], &tests[2]};
    std::stringbuf out;
    std::stringbuf err;
    harness::ConsoleSink sink(out, err);
    harness::RunRecord record;
    harness::JunitReport report(sink, "host");
    harness::Listeners listeners;
    listeners.add(record);
    listeners.add(report);

    const auto start = harness::RunClock::now();
    listeners.run_started({selected, 0, 2, 5, start, std::chrono::system_clock::now()});
    listeners.test_started({&tests[0], 0, start});
    listeners.test_started({&tests[1], 1, start});
    listeners.test_finished({&tests[0],
                             {harness::TestStatus::passed, "raw \xff\xc3( \x1b\0 ]]> end\n"s, ""},
                             0,
                             start,
                             start + 10ms});
    listeners.run_interrupted(record.interruption(start + 20ms));

    EXPECT_EQ(
        read_junit(out.str()),
        (std::vector<std::string>{
            R"({"errors":1,"failures":0,"properties":{"shuffle_seed":"5"},"skipped":1,"suite":"native_rook","tests":3,"timed":true})",
            R"({"case":"a_done","classname":"native_rook","results":[],"system_out":"raw \\xFF\\xC3( \\x1B\\x00 ]]> end\n","timed":true})",
            R"({"case":"b_running","classname":"native_rook","results":[{"kind":"Error","message":"interrupted","text":null}],"system_out":null,"timed":true})",
            R"({"case":"c_waiting","classname":"native_rook","results":[{"kind":"Skipped","message":"not run: the run was interrupted","text":null}],"system_out":null,"timed":true})",
        }));
}

}  // namespace
