/*
 * Pins down which ids are accepted, how refused text is shown and which perches count as workers.
 * Three tables drive most of it, one each for id_problem with require_valid_id, printable, and
 * is_worker. Two further tests compare the wording of the thrown error, where the refusal reason
 * and the escaped id come together.
 */
#include "rook/ids.hpp"

#include <gtest/gtest.h>

#include "rook/error.hpp"
#include "test_support/case_label.hpp"

namespace rook {
namespace {

using test_support::PrintTo;

struct IdCase {
    const char* label;
    std::string id;
    bool accepted;
};

class IdValidation : public ::testing::TestWithParam<IdCase> {};

// Runs both entry points on the same id, so the reason returned by id_problem and the throw from
// require_valid_id cannot drift apart.
TEST_P(IdValidation, AcceptsOnlyIdsThatStayInsideTheRookery) {
    const IdCase& c = GetParam();
    EXPECT_EQ(!id_problem(c.id).has_value(), c.accepted);
    if (c.accepted) {
        EXPECT_NO_THROW(require_valid_id(c.id, "perch"));
    } else {
        EXPECT_THROW(require_valid_id(c.id, "perch"), Error);
    }
}

// The 255 and 256 byte ids sit on either side of kMaxIdLength. The NUL case passes a length of 3,
// since the string would otherwise end after "a". The overlong slash holds no '/' byte, so the
// search for one misses it and only the UTF-8 check refuses it. Three dots are accepted because
// only "." and ".." are special.
INSTANTIATE_TEST_SUITE_P(
    Ids, IdValidation,
    ::testing::Values(
        IdCase{"empty", "", false}, IdCase{"slash", "/", false}, IdCase{"nested", "a/b", false},
        IdCase{"absolute", "/tmp/x", false}, IdCase{"dot", ".", false},
        IdCase{"dotdot", "..", false}, IdCase{"parent_escape", "../x", false},
        IdCase{"embedded_nul", std::string("a\0b", 3), false}, IdCase{"line_feed", "a\nb", false},
        IdCase{"carriage_return", "a\r", false}, IdCase{"tab", "a\tb", false},
        IdCase{"escape", "\x1b[31m", false}, IdCase{"byte_0x01", "\x01", false},
        IdCase{"del", "a\x7f", false}, IdCase{"lone_continuation", "a\x80", false},
        IdCase{"byte_0xff", "\xff", false}, IdCase{"overlong_slash", "\xc0\xaf", false},
        IdCase{"surrogate", "\xed\xa0\x80", false},
        IdCase{"beyond_unicode", "\xf4\x90\x80\x80", false}, IdCase{"truncated", "r\xc3", false},
        IdCase{"too_long", std::string(256, 'a'), false}, IdCase{"worker", "testbird-w1", true},
        IdCase{"plain", "testbird", true}, IdCase{"three_dots", "...", true},
        IdCase{"leading_dot", ".hidden", true}, IdCase{"space", "a b", true},
        IdCase{"longest", std::string(255, 'a'), true}, IdCase{"utf8", "r\xc3\xb6k", true},
        IdCase{"utf8_four_bytes", "bird\xf0\x9f\x90\xa6", true},
        IdCase{"highest_code_point", "\xf4\x8f\xbf\xbf", true}),
    test_support::CaseLabel());

TEST(IdValidation, ErrorNamesTheRoleAndTheId) {
    try {
        require_valid_id("a/b", "recipient");
        FAIL() << "accepted a/b";
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("recipient id 'a/b'"), std::string::npos) << e.what();
    }
}

// The id has three bad bytes, but the reason names only the line feed, because text_problem stops
// at the first. All three still appear escaped in the quoted id.
TEST(IdValidation, RefusedIdIsShownOnOneLine) {
    try {
        require_valid_id("mallory\n__REPLY_TO__:boss\t\xff", "sender");
        FAIL() << "accepted an id with a line feed";
    } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()),
                  "invalid sender id 'mallory\\n__REPLY_TO__:boss\\t\\xff': the id contains a "
                  "control character (0x0a)");
    }
}

struct PrintableCase {
    const char* label;
    std::string text;
    std::string shown;
};

class Printable : public ::testing::TestWithParam<PrintableCase> {};

TEST_P(Printable, EscapesWhatWouldBreakALine) {
    EXPECT_EQ(printable(GetParam().text), GetParam().shown);
}

// In the last case 0xc3 opens a two-byte sequence that '(' cannot complete, so 0xc3 alone is
// escaped and '(' is kept.
INSTANTIATE_TEST_SUITE_P(
    Texts, Printable,
    ::testing::Values(
        PrintableCase{"plain", "bird-w1", "bird-w1"},
        PrintableCase{"utf8_kept", "r\xc3\xb6k \xf0\x9f\x90\xa6", "r\xc3\xb6k \xf0\x9f\x90\xa6"},
        PrintableCase{"named_escapes", "a\nb\tc\rd", "a\\nb\\tc\\rd"},
        PrintableCase{"other_controls", std::string("\0\x1b\x7f", 3), "\\x00\\x1b\\x7f"},
        PrintableCase{"invalid_bytes", "\xff\xc3(", "\\xff\\xc3("}),
    test_support::CaseLabel());

struct WorkerCase {
    const char* id;
    const char* state;
    bool worker;
};

// GoogleTest finds this overload through the namespace of WorkerCase, so it has to stay beside the
// type; without it a failing case would print as raw bytes.
void PrintTo(const WorkerCase& c, std::ostream* out) { *out << c.id << " / " << c.state; }

class Worker : public ::testing::TestWithParam<WorkerCase> {};

TEST_P(Worker, RecognisesWorkersBySuffixOrState) {
    const WorkerCase& c = GetParam();
    EXPECT_EQ(is_worker(c.id, c.state), c.worker) << c.id << " / " << c.state;
}

// The suffix and the state are each enough alone, as testbird-w1 with "listener" and testbird with
// "working" show. Both comparisons are case-sensitive, so a-W1 and "Working" do not count. Nothing
// needs to precede the marker, which makes -w7 a worker.
INSTANTIATE_TEST_SUITE_P(
    Perches, Worker,
    ::testing::Values(WorkerCase{"testbird-w1", "working", true},
                      WorkerCase{"testbird-w1", "listener", true},
                      WorkerCase{"testbird", "working", true},
                      WorkerCase{"testbird", "listener", false}, WorkerCase{"a-w0", "", true},
                      WorkerCase{"a-w123", "", true}, WorkerCase{"-w7", "", true},
                      WorkerCase{"a-w", "", false}, WorkerCase{"a-wx1", "", false},
                      WorkerCase{"a-w1x", "", false}, WorkerCase{"a-W1", "", false},
                      WorkerCase{"aw1", "", false}, WorkerCase{"a-w1-main", "", false},
                      WorkerCase{"a-w1-w2", "", true}, WorkerCase{"testbird", "Working", false}));

}  // namespace
}  // namespace rook
