// Each fault of the fault tool must fail exactly one scenario test, alone, with
// that test's own message, located at the check that raised it. The whole
// suite runs for every fault, with the harness's default thread count.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "selftest/call_site.hpp"
#include "selftest/report.hpp"
#include "selftest/suite_run.hpp"
#include "test_support/case_label.hpp"
#include "test_support/scenario_source.hpp"

namespace {

using selftest::describe;
using test_support::PrintTo;
using namespace std::string_literals;

// The failure text must name this file before its line and column are looked up in the scenario
// source, so a failure raised in a helper elsewhere does not count.
constexpr std::string_view kSourceFile = "tests/native_rook.cpp";

// Only exit_code changes how expected_message builds its text. The other two kinds are built
// alike, fills included: the condition message "poll should exit successfully; got: {}" still gets
// its {} replaced.
enum class Kind {
    text,       // a contains / does-not-contain check: the message with the text in place of {}
    exit_code,  // three lines: "assertion `left == right` failed: <message>", left, right
    condition,  // the fixed message alone
};

// What stands in a message's last {} when that text comes from the stand-in
// itself rather than from the fault: what it must and must not hold.
struct LooseText {
    // Searched for in the text that took the place of the loose {}. Left empty it is found in
    // every text and so checks nothing.
    std::string_view holds = {};
    // Must be set whenever a LooseText is used: an empty string is found at position 0 of every
    // text, so the check that it is absent would fail each time.
    std::string_view lacks = {};
};

// One row of the table. Designated initializers must follow the order of the members, so a field
// that moves breaks the rows that name it. A row that gives a fault but no failing test, such as
// poll-crlf-line-ends, states that the suite tolerates that fault.
struct FaultCase {
    std::string_view fault = {};         // empty: no fault at all
    // When this is empty the test body returns before it reads the message, the fills, the codes
    // or the marker.
    std::string_view failing_test = {};  // empty: every test passes
    Kind kind = Kind::text;
    // Keep each {} unfilled here. The same text is compared with the string literals of the check
    // call in the scenario source, and a filled-in copy would match none of them.
    std::string_view message = {};        // as written in the test source, with its {}
    // A list holding one empty string is not the same as no list: it turns "got: {}" into "got: ",
    // while no list leaves the {} standing in the expected text. Values beyond the last {} are
    // ignored.
    std::vector<std::string> fills = {};  // the exact values for the {} in order
    // Needs one {} left over once the fills are used up; expected_message splits there without
    // checking that it exists.
    std::optional<LooseText> loose = {};  // for one more {} after those
    // Read only for Kind::exit_code. The row where the tool is killed by a signal expects -1 here.
    int left = 0;                         // exit-code assertions: actual and required code
    int right = 0;
    // A second literal that the failing call must carry besides the message. Empty means that the
    // message alone identifies the check.
    std::string_view marker =
        {};  // the literal the failing check looks for, where two checks share a message
    // Owns its text, unlike the views above, because it is built at run time and not taken from a
    // literal.
    std::string label = {};  // set by with_labels
};

// Names each case after its fault, with '_' for '-'; the case without a fault
// is no_fault.
std::vector<FaultCase> with_labels(std::vector<FaultCase> cases) {
    // By reference, so that the labels land in the vector that is returned.
    for (FaultCase& c : cases) {
        c.label = c.fault.empty() ? "no_fault" : std::string(c.fault);
        // A googletest parameter name may hold only letters, digits and underscores: setup-exit1
        // becomes setup_exit1. Two faults that differ only in '-' and '_' would get the same
        // label.
        std::replace(c.label.begin(), c.label.end(), '-', '_');
    }
    return cases;
}

// The table is built on the first call and lives until the program ends, so it is ready whenever
// the instantiation below asks for it. Most text fields are views, so rows should give them string
// literals, not temporaries.
const std::vector<FaultCase>& fault_cases() {
    // clang-format off
    static const std::vector<FaultCase> cases = with_labels({
        {.fault = ""},
        // ---- Perch lifecycle ----
        {.fault = "setup-no-marker", .failing_test = "native_setup",
         .message = "setup stderr should contain 'READY:testid', got: {}",
         .fills = {"setting up testid\nperch ready\n"}},
        {.fault = "setup-marker-on-stdout", .failing_test = "native_setup",
         .message = "setup stderr should contain 'READY:testid', got: {}", .fills = {""}},
        {.fault = "setup-exit1", .failing_test = "native_setup", .kind = Kind::exit_code,
         .message = "setup should exit 0", .left = 1, .right = 0},
        {.fault = "setup-testid-no-ready-file", .failing_test = "native_setup", .kind = Kind::condition,
         .message = "assertion failed: home.path().join(\".nst/rookery/testid/ready\").exists()"},
        {.fault = "stop-missing-no-marker", .failing_test = "native_stop_nonexistent",
         .message = "stop_nonexistent stderr should contain 'STOPPED:nosuchid', got: {}",
         .fills = {"no perch named nosuchid\n"}},
        {.fault = "stop-all-exit1", .failing_test = "native_stop_all", .kind = Kind::exit_code,
         .message = "stop --all should exit 0", .left = 1, .right = 0},
        {.fault = "list-stdout-newline", .failing_test = "native_list_empty", .kind = Kind::condition,
         .message = "list empty stdout should be empty"},
        {.fault = "list-no-marker", .failing_test = "native_list_empty",
         .message = "list_empty stderr should contain 'No rooks.', got: {}", .fills = {"No rooks\n"}},
        // Each invalid byte (FF, FE) is one U+FFFD in the captured text; ESC
        // and NUL are text like any other.
        {.fault = "list-hostile-bytes", .failing_test = "native_list_empty",
         .message = "list_empty stderr should contain 'No rooks.', got: {}",
         .fills = {"\x1b[31mNo rooks\x1b[0m"s + '\0' +
                   " \xef\xbf\xbd\xef\xbf\xbd ]]> <b>&amp;\n2nd ]]> line\n"}},
        {.fault = "list-killed-by-signal", .failing_test = "native_list_empty", .kind = Kind::exit_code,
         .message = "list empty should exit 0", .left = -1, .right = 0},
        // ---- Delivery and reply ----
        {.fault = "deliver-recvr-no-marker", .failing_test = "native_deliver",
         .message = "deliver stderr should contain 'SENT:recvr', got: {}", .fills = {"delivered to recvr\n"}},
        {.fault = "deliver-missing-exit2", .failing_test = "native_deliver_no_target", .kind = Kind::exit_code,
         .message = "deliver to nonexistent should exit 1", .left = 2, .right = 1},
        {.fault = "reply-no-marker", .failing_test = "native_reply", .kind = Kind::condition,
         .message = "reply stderr should contain REPLIED or NO_MESSAGES, got: {}", .fills = {"reply stored\n"}},
        // ---- Live polling ----
        // The deferred message wakes the poller, which hands it over and ends
        // before the idle check.
        {.fault = "send-deferred-wakes-poller", .failing_test = "deferred_send_does_not_wake_idle_poll",
         .kind = Kind::condition,
         .message = "poll child exited early after deferred send (status: {}); stdout captured: {}",
         .fills = {"exit status: 0"}, .loose = LooseText{.holds = "DEFERRED_NOTICE", .lacks = "REAL_MESSAGE"}},
        {.fault = "send-deferred-exit1", .failing_test = "deferred_send_does_not_wake_idle_poll",
         .kind = Kind::exit_code, .message = "rook send --deferred should exit 0; stderr: {}",
         .fills = {"deferred queue unavailable\n"}, .left = 1, .right = 0},
        {.fault = "poll-wake-late-2500ms", .failing_test = "deferred_send_does_not_wake_idle_poll",
         .kind = Kind::condition, .message = "normal send did not wake poll within 2 s; captured stdout: {}",
         .fills = {""}},
        {.fault = "poll-wake-late-1000ms"},
        {.fault = "poll-parent-exits-early", .failing_test = "deferred_send_does_not_wake_idle_poll",
         .kind = Kind::condition,
         .message = "poll child exited early after deferred send (status: {}); stdout captured: {}",
         .fills = {"exit status: 0", ""}},
        {.fault = "poll-exit3-after-wake", .failing_test = "deferred_send_does_not_wake_idle_poll",
         .kind = Kind::condition, .message = "poll should exit successfully; got: {}", .fills = {"exit status: 3"}},
        {.fault = "poll-drops-deferred", .failing_test = "deferred_send_does_not_wake_idle_poll",
         .message = "on wake, poll should drain all messages incl. deferred; got: {}",
         .loose = LooseText{.holds = "REAL_MESSAGE", .lacks = "DEFERRED_NOTICE"}},
        {.fault = "poll-invalid-utf8-first-line", .failing_test = "deferred_send_does_not_wake_idle_poll",
         .message = "poll must deliver REAL_MESSAGE on normal send; got: {}", .fills = {""}},
        {.fault = "poll-crlf-line-ends"},
        {.fault = "poll-spool-never-handed-over", .failing_test = "native_spool_fallback", .kind = Kind::condition,
         .message = "poll should have received the spooled message, got stdout: {}", .fills = {""}},
        // ---- Sessions ----
        {.fault = "session-resume-lists-worker", .failing_test = "native_session_resume_skip_worker",
         .message = "session-resume should NOT include worker perch 'testbird-w1', got: {}",
         .fills = {"testbird\ntestbird-w1\n"}},
        {.fault = "session-resume-omits-normal", .failing_test = "native_session_resume_skip_worker",
         .message = "session-resume should include normal perch 'testbird', got: {}",
         .fills = {"perches to resume:\n"}},
        {.fault = "session-resume-names-on-stderr", .failing_test = "native_session_resume_skip_worker",
         .message = "session-resume should include normal perch 'testbird', got: {}", .fills = {""}},
        {.fault = "cleanup-session-exit1-empty", .failing_test = "native_cleanup_session_empty",
         .kind = Kind::exit_code, .message = "cleanup-session empty should exit 0", .left = 1, .right = 0},
        // ---- Identity resolution ----
        {.fault = "reboot-lowercase-resolution-error", .failing_test = "native_reboot_without_id_resolution_error",
         .message = "reboot without id should show resolution error, got: {}",
         .fills = {"error: could not determine your perch\n"}},
        {.fault = "send-no-sender-exit2", .failing_test = "native_send_without_from_resolution_error",
         .kind = Kind::exit_code, .message = "send without from should exit 1 when resolution fails",
         .left = 2, .right = 1},
        {.fault = "live-signoff-usage-error", .failing_test = "native_live_signoff_with_true_as_first_arg",
         .message = "signoff true should not show optkit usage error, got: {}",
         .fills = {"Could not determine your perch\nUsage: rook live signoff [SELF_ID]\n"}},
        {.fault = "live-commune-lowercase-usage",
         .failing_test = "native_live_commune_without_self_id_resolution_error",
         .message = "commune without self_id should not produce optkit usage error, got: {}",
         .fills = {"usage: rook live commune <SELF_ID> [MESSAGE]\n"}, .marker = "usage:"},
        {.fault = "deliver-no-send-hint", .failing_test = "native_deliver_without_from_arg_resolution_error",
         .message = "error should contain command hint, got: {}", .fills = {"Could not determine your perch\n"}},
    });
    // clang-format on
    return cases;
}

// Replaces the first {} of `pattern` at or after `from` with `value`.
std::string fill_next(std::string pattern, std::size_t& from, std::string_view value) {
    // The search starts at `from`, not at 0, so that a {} inside a value filled in earlier is not
    // taken for a hole of the pattern.
    const auto hole = pattern.find("{}", from);
    if (hole == std::string::npos) {
        return pattern;
    }
    pattern.replace(hole, 2, value);
    // Steps over the inserted value. In "poll should exit successfully; got: {}" the hole is at
    // 36; the 14 characters of "exit status: 3" go in, and the next search starts at 50.
    from = hole + value.size();
    return pattern;
}

// The expected message split around the loose part: the whole message when
// nothing is loose, else the text before and after the loose {}.
struct ExpectedMessage {
    std::string head;
    std::string tail;
};

// Fills first, then splits, then adds the exit-code wording. The wording must come last: a prefix
// put in earlier would shift the text under the offset that fill_next keeps.
ExpectedMessage expected_message(const FaultCase& c) {
    std::string text(c.message);
    std::size_t from = 0;
    for (const auto& value : c.fills) {
        text = fill_next(text, from, value);
    }
    ExpectedMessage expected;
    if (c.loose) {
        // Starts after the last fill. For send-deferred-wakes-poller the first {} became "exit
        // status: 0", so the split falls at the second one: the head ends in "stdout captured: "
        // and the tail is empty.
        const auto hole = text.find("{}", from);
        expected.head = text.substr(0, hole);
        expected.tail = text.substr(hole + 2);
    } else {
        expected.head = text;
    }
    // For setup-exit1 the first line ends in "setup should exit 0", followed by "  left: 1" and "
    // right: 0". The uneven indent is part of the compared text. The two code lines go after the
    // loose part when there is one, hence the choice between tail and head.
    if (c.kind == Kind::exit_code) {
        expected.head = "assertion `left == right` failed: " + expected.head;
        (c.loose ? expected.tail : expected.head) +=
            "\n  left: " + std::to_string(c.left) + "\n right: " + std::to_string(c.right);
    }
    return expected;
}

// Compares whole literals, not parts of them: "usage:" does not match a literal that merely
// contains it.
bool holds_literal(const selftest::CallSite& call, std::string_view literal) {
    return std::find(call.literals.begin(), call.literals.end(), literal) != call.literals.end();
}

// Holds no state; it only ties the parameter type to the test. Every case starts the faulty
// program afresh.
class Fault : public testing::TestWithParam<FaultCase> {};

// Checks from the outside in: the report and exit code, then the text of the one failure, then the
// place in the source that raised it. ASSERT guards what later lines dereference or index; EXPECT
// lets one run show several mismatches.
TEST_P(Fault, FailsExactlyItsOwnTestWithItsMessage) {
    const FaultCase& c = GetParam();
    // The expected count comes from the program's own listing, so a new scenario needs no change
    // here.
    const auto listed = selftest::listed_tests(NATIVE_ROOK_FAULTY_PATH);
    ASSERT_TRUE(listed.ok()) << listed.error().message();
    const std::size_t count = listed.value().size();
    auto command = selftest::clean_command(NATIVE_ROOK_FAULTY_PATH);
    // Without a fault the variable is not set at all, rather than set to empty text.
    if (!c.fault.empty()) {
        command.env("ROOK_FAULT", std::string(c.fault));
    }
    const auto result = command.output();
    ASSERT_TRUE(result.ok()) << result.error().message();
    const auto& run = result.value();
    const std::string stdout_text(run.stdout_bytes);

    // The tool's streams go to pipes of the tests; nothing reaches the program's own.
    EXPECT_EQ(run.stderr_bytes, "") << describe(run);
    const auto parsed = selftest::parse_report(stdout_text);
    ASSERT_TRUE(parsed.report) << parsed.error << "\n" << describe(run);
    const auto& report = *parsed.report;
    EXPECT_EQ(report.running_line, selftest::running_line(count));
    // The count alone would also pass if one test were reported twice and another not at all; the
    // search for duplicates below closes that gap.
    ASSERT_EQ(report.results.size(), count) << describe(run);

    std::vector<std::string> names;
    for (const auto& line : report.results) {
        names.push_back(line.name);
        // With no failing test named, no line matches and "ok" is required of every test. A fault
        // that spills over into a second scenario shows up here, under that scenario's name.
        const std::string_view expected_word = line.name == c.failing_test ? "FAILED" : "ok";
        EXPECT_EQ(line.word, expected_word) << "test " << line.name << "\n" << describe(run);
    }
    // Both adjacent_find and the binary_search further down need the names sorted.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end())
        << "a test reported twice";

    // The checks after this block need a captured failure, which a passing run does not have.
    if (c.failing_test.empty()) {
        EXPECT_EQ(run.exit_code(), 0) << describe(run);
        EXPECT_TRUE(report.failed_list.empty()) << describe(run);
        EXPECT_TRUE(
            selftest::summary_matches(report.summary, selftest::summary_head({.passed = count})))
            << report.summary;
        return;
    }

    // Catches a row whose test was renamed or misspelled, which the loop above could not tell from
    // a test that was never meant to fail.
    EXPECT_TRUE(std::binary_search(names.begin(), names.end(), c.failing_test))
        << "no result line for the test";
    EXPECT_EQ(run.exit_code(), 101) << describe(run);
    EXPECT_EQ(report.failed_list, std::vector<std::string>{std::string(c.failing_test)});
    EXPECT_TRUE(selftest::summary_matches(
        report.summary, selftest::summary_head({.passed = count - 1, .failed = 1})))
        << report.summary;

    // Exactly one block of captured output: a second would mean that another test failed too, and
    // with none the index below would be out of range.
    ASSERT_EQ(report.captured.size(), 1u) << describe(run);
    EXPECT_EQ(report.captured[0].name, c.failing_test);
    const auto failure = selftest::parse_failure_text(report.captured[0].text);
    ASSERT_TRUE(failure.failure) << failure.error << "\n" << report.captured[0].text;
    EXPECT_EQ(failure.failure->thread_name, c.failing_test);
    EXPECT_EQ(failure.failure->file, kSourceFile);

    const auto expected = expected_message(c);
    const std::string& message = failure.failure->message;
    // Without a loose part the whole message must be equal, down to line ends, so a fill has to
    // include the final newline that the tool wrote.
    if (!c.loose) {
        EXPECT_EQ(message, expected.head);
    } else {
        // Must come before the cut below. With head "abc" and tail "cd", the message "abcd" starts
        // and ends as asked, yet it has 4 characters where 5 are needed, and the unsigned length 4
        // - 3 - 2 would wrap around.
        ASSERT_GE(message.size(), expected.head.size() + expected.tail.size()) << message;
        EXPECT_TRUE(message.starts_with(expected.head)) << message;
        EXPECT_TRUE(message.ends_with(expected.tail)) << message;
        // What the program printed in place of the loose {}. In the loose rows of the table the {}
        // ends the message, so this runs to its end.
        const auto middle = message.substr(
            expected.head.size(), message.size() - expected.head.size() - expected.tail.size());
        // The two checks together tell which messages the poller handed over: for
        // poll-drops-deferred the normal one must be there and the deferred one must not.
        EXPECT_NE(middle.find(c.loose->holds), std::string::npos) << middle;
        EXPECT_EQ(middle.find(c.loose->lacks), std::string::npos) << middle;
    }

    // The location is that of the check call that carries this message.
    const auto& source = test_support::scenario_source();
    // Without the source text there is no call to look up, so this names the path instead of
    // letting the lookup fail less clearly.
    ASSERT_FALSE(source.empty()) << test_support::scenario_source_path() << " is empty";
    const auto call = selftest::call_at(source, failure.failure->line, failure.failure->column);
    ASSERT_TRUE(call.call) << call.error;
    // Compares the unfilled message, since the source holds it with its {}. A right message
    // reported from the wrong line fails here.
    EXPECT_TRUE(holds_literal(*call.call, c.message))
        << "the call " << call.call->callee << " at " << failure.failure->line << ":"
        << failure.failure->column << " does not carry the message \"" << c.message << "\"";
    // Where two checks share one message, the literal above cannot tell them apart. For
    // live-commune-lowercase-usage the call at the reported place must also carry "usage:".
    if (!c.marker.empty()) {
        EXPECT_TRUE(holds_literal(*call.call, c.marker))
            << "the call does not look for \"" << c.marker << "\"";
    }
}

// Each row becomes a test of its own, so a new fault needs only a new row in fault_cases(), at the
// cost of one more run of the whole suite.
INSTANTIATE_TEST_SUITE_P(Faults, Fault, testing::ValuesIn(fault_cases()),
                         test_support::CaseLabel());

}  // namespace
