/*
 * Checks the UTF-8 functions against tables of byte strings. One table of inputs and decoded texts
 * drives three parameterized tests: plain decoding, agreement between decoding and validation, and
 * the same input moved through ASCII padding to reach the decoder's word-wise skipping. A second
 * table gives the length of the leading sequence, and a last list pairs sequences with their code
 * points, relying on that length being right first.
 */
#include "base/utf8.hpp"
#include "test_support/case_label.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <utility>

namespace base {
namespace {

using test_support::PrintTo;

// A std::string rather than a literal, so that the tables can join it to literals with +. It must
// stay above them, because objects in one source file are initialized in order of definition.
const std::string kFffd = "\xEF\xBF\xBD";

std::string repeat(const std::string& text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) {
        out += text;
    }
    return out;
}

struct DecodeCase {
    const char* label;
    std::string input;
    std::string expected;
};

// The count of replacements is the point of the invalid cases. F0 9F 98 could still become a
// character, so it is one subpart and gives one. E0 80 80 gives three: 80 is below the A0 that E0
// requires next, so E0 ends alone and each 80 is then a stray. In E2 28 A1 the 28 ends the subpart
// but is kept as "(". Literals such as "a\x80" "b" are split because a hex escape would take the
// following b as another digit.
const DecodeCase kDecodeCases[] = {
    {"empty", "", ""},
    {"ascii", "READY:testid\n", "READY:testid\n"},
    {"two_byte", "caf\xC3\xA9", "caf\xC3\xA9"},
    {"three_byte", "\xE2\x82\xAC 10", "\xE2\x82\xAC 10"},
    {"four_byte", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
    {"all_lengths_mixed", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80",
     "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
    {"last_code_point", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
    {"boundaries", "\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF\xF0\x90\x80\x80\xF4\x8F\xBF\xBF",
     "\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF\xF0\x90\x80\x80\xF4\x8F\xBF\xBF"},
    {"literal_replacement_kept",
     "a\xEF\xBF\xBD"
     "b",
     "a\xEF\xBF\xBD"
     "b"},
    {"lone_continuation_between_ascii",
     "a\x80"
     "b",
     "a" + kFffd + "b"},
    {"truncated_four_byte_at_end", "\xF0\x9F\x98", kFffd},
    {"truncated_three_byte_alone", "\xE2\x82", kFffd},
    {"truncated_three_byte_at_end", "x\xE2\x82", "x" + kFffd},
    {"truncated_two_byte_at_end", "x\xC3", "x" + kFffd},
    {"truncated_after_valid", "\xC3\xA9\xC3", "\xC3\xA9" + kFffd},
    {"truncated_then_ascii", std::string("\xE1\x80") + "A", kFffd + "A"},
    {"truncated_three_byte_then_ascii", std::string("\xE2\x82") + "A", kFffd + "A"},
    {"truncated_then_new_lead", "\xF0\x9F\xC3\xA9", kFffd + "\xC3\xA9"},
    {"overlong_two_byte", "\xC0\xAF", repeat(kFffd, 2)},
    {"overlong_c1", "\xC1\xBF", repeat(kFffd, 2)},
    {"overlong_three_byte", "\xE0\x80\x80", repeat(kFffd, 3)},
    {"overlong_three_byte_slash", "\xE0\x80\xAF", repeat(kFffd, 3)},
    {"overlong_four_byte", "\xF0\x80\x80\x80", repeat(kFffd, 4)},
    {"surrogate_low", "\xED\xA0\x80", repeat(kFffd, 3)},
    {"surrogate_high", "\xED\xBF\xBF", repeat(kFffd, 3)},
    {"last_before_surrogates", "\xED\x9F\xBF", "\xED\x9F\xBF"},
    {"above_max_code_point", "\xF4\x90\x80\x80", repeat(kFffd, 4)},
    {"lead_f5", "\xF5", kFffd},
    {"lead_f5_with_continuation", "\xF5\x80", repeat(kFffd, 2)},
    {"lead_f8_sequence", "\xF8\x88\x80\x80\x80", repeat(kFffd, 5)},
    {"lead_fe_ff", "\xFE\xFF", repeat(kFffd, 2)},
    {"lone_ff", "\xFF", kFffd},
    {"stray_continuations", "\x80\xBF", repeat(kFffd, 2)},
    {"bad_second_continuation", "\xE2\x28\xA1", kFffd + "(" + kFffd},
    {"marker_between_invalid", "\xFF\xFESENT:recvr\xC0\n",
     repeat(kFffd, 2) + "SENT:recvr" + kFffd + "\n"},
    {"nul_byte_kept", std::string("a\0b", 3), std::string("a\0b", 3)},
};

class Decode : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(Decode, ReplacesEachMaximalInvalidSubpart) {
    const DecodeCase& c = GetParam();
    EXPECT_EQ(decode_utf8_lossy(c.input), c.expected);
}

TEST_P(Decode, ValidityAgreesWithDecoding) {
    const DecodeCase& c = GetParam();
    // Valid input, and only valid input, decodes to itself without adding a
    // replacement character that was not there.
    const bool replaced = c.expected != c.input;
    // Holds for an input that already contains U+FFFD too: it is expected unchanged, so it counts
    // as valid.
    EXPECT_EQ(is_valid_utf8(c.input), !replaced);
}

// ASCII is skipped a word at a time; every sequence must come out the same
// wherever it falls within or across those words.
TEST_P(Decode, SameResultAtEveryOffsetWithinAsciiText) {
    const DecodeCase& c = GetParam();
    // Seventeen is two eight-byte words and one byte more, so the input starts at every position
    // within a word and also beyond two full ones. With 5 bytes before it, the first word holds a
    // high bit for any non-ASCII input, and the decoder must find byte 5 one at a time.
    for (std::size_t before = 0; before <= 17; ++before) {
        const std::string head(before, 'a');
        // Head and tail always add up to 17 bytes. Sequences cut off by the end of input in the
        // table are now mostly followed by a 'z', which is no continuation byte, so the expected
        // text stays the same.
        const std::string tail(17 - before, 'z');
        EXPECT_EQ(decode_utf8_lossy(head + c.input + tail), head + c.expected + tail)
            << "after " << before << " ASCII bytes";
        EXPECT_EQ(is_valid_utf8(head + c.input + tail), c.expected == c.input)
            << "after " << before << " ASCII bytes";
    }
}

INSTANTIATE_TEST_SUITE_P(Vectors, Decode, ::testing::ValuesIn(kDecodeCases),
                         test_support::CaseLabel());

TEST(Decode, FindsMarkerInsideLongInvalidOutput) {
    std::string bytes;
    for (int i = 0; i < 1000; ++i) {
        // Runs through 80 to FF over and over. The 1000th byte is 0x80 + 999 % 128 = E7, a lead
        // byte that wants two more, so a decoder that swallowed the bytes after a broken lead
        // would eat the "RE" of the marker.
        bytes += static_cast<char>(0x80 + i % 0x80);
    }
    bytes += "READY:p2ptest";
    // Ends the input inside a four-byte sequence, so the end of the text needs a replacement as
    // well.
    bytes += "\xF0\x9F";
    const std::string text = decode_utf8_lossy(bytes);
    EXPECT_NE(text.find("READY:p2ptest"), std::string::npos);
    // Whatever the input was, the decoded text must itself be well-formed.
    EXPECT_TRUE(is_valid_utf8(text));
}

struct PrefixCase {
    const char* label;
    std::string bytes;
    std::size_t length;
};

// Bytes after the first sequence don't count: "ab" gives 1, and the extra 80 after the four-byte
// sequence is ignored. The NUL case passes its size, since a string built from the bare literal
// would stop at the NUL and be empty.
const PrefixCase kPrefixCases[] = {
    {"empty", "", 0},
    {"ascii", "ab", 1},
    {"nul", std::string("\0x", 2), 1},
    {"two_byte", "\xC3\xA9x", 2},
    {"three_byte", "\xE2\x82\xAC", 3},
    {"four_byte", "\xF0\x9F\x98\x80\x80", 4},
    {"last_code_point", "\xF4\x8F\xBF\xBF", 4},
    {"truncated", "\xE2\x82", 0},
    {"broken_by_ascii", "\xE2\x82x", 0},
    {"overlong", "\xC0\xAF", 0},
    {"surrogate", "\xED\xA0\x80", 0},
    {"above_max_code_point", "\xF4\x90\x80\x80", 0},
    {"stray_continuation", "\x80", 0},
    {"lead_ff", "\xFF", 0},
};

class Prefix : public ::testing::TestWithParam<PrefixCase> {};

TEST_P(Prefix, MeasuresTheLeadingSequence) {
    EXPECT_EQ(valid_utf8_prefix(GetParam().bytes), GetParam().length);
}

INSTANTIATE_TEST_SUITE_P(Sequences, Prefix, ::testing::ValuesIn(kPrefixCases),
                         test_support::CaseLabel());

// Each length of sequence, at the edges of its range: a wrong mask of the
// lead byte or a wrong shift shows in one of them.
TEST(CodePoint, DecodesEachLengthAtItsEdges) {
    // For E2 82 AC the lead keeps its low four bits, 2; adding six bits from 82 gives 0x82, and
    // six from AC give 0x20AC.
    const std::pair<std::string, std::uint32_t> cases[] = {
        {"A", 0x41},
        {"\x7F", 0x7F},
        {"\xC2\x80", 0x80},
        {"\xC3\xA9", 0xE9},
        {"\xDF\xBF", 0x7FF},
        {"\xE0\xA0\x80", 0x800},
        {"\xE2\x82\xAC", 0x20AC},
        {"\xEF\xBF\xBF", 0xFFFF},
        {"\xF0\x90\x80\x80", 0x10000},
        {"\xF4\x8F\xBF\xBF", 0x10FFFF},
    };
    for (const auto& [sequence, value] : cases) {
        // code_point_of() needs exactly one well-formed sequence, so a case that isn't one ends
        // the test before the call.
        ASSERT_EQ(valid_utf8_prefix(sequence), sequence.size()) << value;
        EXPECT_EQ(code_point_of(sequence), value) << value;
    }
}

}  // namespace
}  // namespace base
