// The records the tool writes, byte for byte, and the records it reads.
#include <gtest/gtest.h>

#include <functional>

#include "rook/error.hpp"
#include "rook/perch.hpp"
#include "rook/spool.hpp"
#include "test_support/case_label.hpp"

namespace rook {
namespace {

using test_support::PrintTo;

struct WrittenCase {
    const char* label;
    // Runs inside the test body and not while the table is built, so a writer that throws fails
    // only its own case.
    std::function<std::string()> write;
    std::string bytes;
};

class WrittenRecord : public ::testing::TestWithParam<WrittenCase> {};

// Comparing raw text makes member order and the absence of spaces part of the format, which a
// comparison of parsed values would not notice.
TEST_P(WrittenRecord, IsWrittenByteForByte) { EXPECT_EQ(GetParam().write(), GetParam().bytes); }

INSTANTIATE_TEST_SUITE_P(
    Records, WrittenRecord,
    ::testing::Values(
        WrittenCase{
            "host_normal_perch",
            [] {
                // The braces fill the record by position, in the same order as the members of the
                // expected text. Swapping two of the strings would still compile.
                return to_json({"testbird", 999999, "listen", "2026-01-01T00:00:00Z",
                                "test-session", "listener"});
            },
            R"({"rook_id":"testbird","pid":999999,"mode":"listen","started":"2026-01-01T00:00:00Z","session_id":"test-session","state":"listener"})"},
        WrittenCase{
            "host_worker_perch",
            [] {
                return to_json({"testbird-w1", 999999, "listen", "2026-01-01T00:00:00Z",
                                "test-session", "working"});
            },
            R"({"rook_id":"testbird-w1","pid":999999,"mode":"listen","started":"2026-01-01T00:00:00Z","session_id":"test-session","state":"working"})"},
        WrittenCase{"escapes_quote_and_backslash_only",
                    [] {
                        // UTF-8 bytes and the slash go out unchanged, and only the quote and the
                        // backslash gain a backslash. In the C++ literal a hex escape runs on to
                        // the first character that is not a hex digit, so "k" may follow \xb6
                        // directly.
                        return to_json({"r\xc3\xb6k \xf0\x9f\x90\xa6", -1, "listen", "s",
                                        "a\"b\\c/d", "listener"});
                    },
                    "{\"rook_id\":\"r\xc3\xb6k \xf0\x9f\x90\xa6\",\"pid\":-1,\"mode\":\"listen\","
                    "\"started\":\"s\",\"session_id\":\"a\\\"b\\\\c/d\",\"state\":\"listener\"}"},
        WrittenCase{"message_header",
                    [] {
                        // The body follows the header's line feed unescaped, keeping its own line
                        // feed.
                        return encode_message({"sender2", false, "spooled message\n"});
                    },
                    "{\"from\":\"sender2\",\"deferred\":false}\nspooled message\n"},
        WrittenCase{"deferred_message_header",
                    [] {
                        // With an empty body the file is just the header line, and its line feed
                        // is still written. The quote in the sender is escaped, so the header
                        // stays valid JSON.
                        return encode_message({"a\"b", true, ""});
                    },
                    "{\"from\":\"a\\\"b\",\"deferred\":true}\n"}),
    test_support::CaseLabel());

struct ReadCase {
    const char* label;
    std::string text;
    PerchInfo info;
};

class ReadRecord : public ::testing::TestWithParam<ReadCase> {};

// The whole struct is compared, so a member read into the wrong field fails the case.
TEST_P(ReadRecord, ReadsTheSixMembers) {
    EXPECT_EQ(perch_info_from_json(GetParam().text), GetParam().info);
}

INSTANTIATE_TEST_SUITE_P(
    Records, ReadRecord,
    ::testing::Values(
        ReadCase{
            "host_record",
            R"({"rook_id":"testbird","pid":999999,"mode":"listen","started":"2026-01-01T00:00:00Z","session_id":"test-session","state":"listener"})",
            {"testbird", 999999, "listen", "2026-01-01T00:00:00Z", "test-session", "listener"}},
        ReadCase{
            "whitespace_other_order_and_extra_members",
            "{ \"state\": \"working\", \"rook_id\": \"x\", \"pid\": 7, \"mode\": \"listen\",\n"
            "  \"started\": \"s\", \"session_id\": \"\", \"extra\": {\"nested\": [1, 2.5]} }\n",
            {"x", 7, "listen", "s", "", "working"}},
        ReadCase{
            "unicode_escapes",
            R"({"rook_id":"\u00fc\ud83d\udc26","pid":-9223372036854775808,"mode":"m","started":"\/","session_id":"","state":"listener"})",
            {"\xc3\xbc\xf0\x9f\x90\xa6", INT64_MIN, "m", "/", "", "listener"}}),
    test_support::CaseLabel());

struct BadRecordCase {
    const char* label;
    std::string text;
};

class BadRecord : public ::testing::TestWithParam<BadRecordCase> {};

// EXPECT_THROW fails on an exception of an unrelated type, so a parser's own exception has to
// reach the caller as Error.
TEST_P(BadRecord, IsAnError) { EXPECT_THROW(perch_info_from_json(GetParam().text), Error); }

// The out-of-range pid is one above the largest int64, 9223372036854775807, and must be refused
// rather than wrapped or rounded. In the line feed and control character cases the raw string
// keeps the escapes, so the JSON itself is valid and the decoded value is what gets refused. A
// null session is an error although an empty one is not. The byte ff cannot occur in UTF-8, and
// the last case has a complete object followed by more text.
INSTANTIATE_TEST_SUITE_P(
    Records, BadRecord,
    ::testing::Values(
        BadRecordCase{"empty", ""}, BadRecordCase{"not_json", "not json"},
        BadRecordCase{"array", R"(["rook_id"])"},
        BadRecordCase{"members_missing", "{\"rook_id\":\"x\"}"},
        BadRecordCase{
            "pid_as_string",
            R"({"rook_id":"x","pid":"7","mode":"m","started":"s","session_id":"","state":"listener"})"},
        BadRecordCase{
            "pid_fraction",
            R"({"rook_id":"x","pid":7.5,"mode":"m","started":"s","session_id":"","state":"listener"})"},
        BadRecordCase{
            "pid_beyond_int64",
            R"({"rook_id":"x","pid":9223372036854775808,"mode":"m","started":"s","session_id":"","state":"listener"})"},
        BadRecordCase{
            "session_null",
            R"({"rook_id":"x","pid":7,"mode":"m","started":"s","session_id":null,"state":"listener"})"},
        BadRecordCase{
            "line_feed_in_session",
            R"({"rook_id":"x","pid":7,"mode":"m","started":"s","session_id":"a\nb","state":"listener"})"},
        BadRecordCase{
            "control_in_state",
            R"({"rook_id":"x","pid":7,"mode":"m","started":"s","session_id":"","state":"\u001b[0m"})"},
        BadRecordCase{"invalid_utf8",
                      "{\"rook_id\":\"\xff\",\"pid\":7,\"mode\":\"m\",\"started\":\"s\","
                      "\"session_id\":\"\",\"state\":\"listener\"}"},
        BadRecordCase{
            "text_after_object",
            R"({"rook_id":"x","pid":7,"mode":"m","started":"s","session_id":"","state":"listener"} x)"}),
    test_support::CaseLabel());

}  // namespace
}  // namespace rook
