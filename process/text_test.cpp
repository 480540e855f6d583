#include "process/text.hpp"

#include <gtest/gtest.h>

#include <string>

#include "process/test_support.hpp"

namespace process {
namespace {

using testing::PrintTo;

const std::string fffd = "\xEF\xBF\xBD";

struct DecodeCase {
    const char* label;
    std::string input;
    std::string expected;
};

std::string repeat(const std::string& text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) {
        out += text;
    }
    return out;
}

const DecodeCase decode_cases[] = {
    {"empty", "", ""},
    {"ascii", "READY:testid\n", "READY:testid\n"},
    {"two_byte", "caf\xC3\xA9", "caf\xC3\xA9"},
    {"three_byte", "\xE2\x82\xAC 10", "\xE2\x82\xAC 10"},
    {"four_byte", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
    {"boundaries", "\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF\xF0\x90\x80\x80\xF4\x8F\xBF\xBF",
     "\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF\xF0\x90\x80\x80\xF4\x8F\xBF\xBF"},
    {"literal_replacement_kept",
     "a\xEF\xBF\xBD"
     "b",
     "a\xEF\xBF\xBD"
     "b"},
    {"truncated_four_byte_at_end", "\xF0\x9F\x98", fffd},
    {"truncated_three_byte_at_end", "x\xE2\x82", "x" + fffd},
    {"truncated_two_byte_at_end", "x\xC3", "x" + fffd},
    {"truncated_then_ascii", std::string("\xE1\x80") + "A", fffd + "A"},
    {"truncated_then_new_lead", "\xF0\x9F\xC3\xA9", fffd + "\xC3\xA9"},
    {"overlong_two_byte", "\xC0\xAF", repeat(fffd, 2)},
    {"overlong_c1", "\xC1\xBF", repeat(fffd, 2)},
    {"overlong_three_byte", "\xE0\x80\x80", repeat(fffd, 3)},
    {"overlong_four_byte", "\xF0\x80\x80\x80", repeat(fffd, 4)},
    {"surrogate_low", "\xED\xA0\x80", repeat(fffd, 3)},
    {"surrogate_high", "\xED\xBF\xBF", repeat(fffd, 3)},
    {"last_before_surrogates", "\xED\x9F\xBF", "\xED\x9F\xBF"},
    {"above_max_code_point", "\xF4\x90\x80\x80", repeat(fffd, 4)},
    {"lead_f5", "\xF5", fffd},
    {"lead_f8_sequence", "\xF8\x88\x80\x80\x80", repeat(fffd, 5)},
    {"lead_fe_ff", "\xFE\xFF", repeat(fffd, 2)},
    {"stray_continuations", "\x80\xBF", repeat(fffd, 2)},
    {"bad_second_continuation", "\xE2\x28\xA1", fffd + "(" + fffd},
    {"marker_between_invalid", "\xFF\xFESENT:recvr\xC0\n",
     repeat(fffd, 2) + "SENT:recvr" + fffd + "\n"},
    {"nul_byte_kept", std::string("a\0b", 3), std::string("a\0b", 3)},
};

class DecodeTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeTest, ReplacesEachMaximalInvalidSubpart) {
    const DecodeCase& c = GetParam();
    EXPECT_EQ(decode_utf8_lossy(c.input), c.expected);
}

TEST_P(DecodeTest, ValidityAgreesWithDecoding) {
    const DecodeCase& c = GetParam();
    // Valid input, and only valid input, decodes to itself without adding a
    // replacement character that was not there.
    const bool replaced = c.expected != c.input;
    EXPECT_EQ(is_valid_utf8(c.input), !replaced);
}

// ASCII is skipped a word at a time; every sequence must come out the same
// wherever it falls within or across those words.
TEST_P(DecodeTest, SameResultAtEveryOffsetWithinAsciiText) {
    const DecodeCase& c = GetParam();
    for (std::size_t before = 0; before <= 17; ++before) {
        const std::string head(before, 'a');
        const std::string tail(17 - before, 'z');
        EXPECT_EQ(decode_utf8_lossy(head + c.input + tail), head + c.expected + tail)
            << "after " << before << " ASCII bytes";
        EXPECT_EQ(is_valid_utf8(head + c.input + tail), c.expected == c.input)
            << "after " << before << " ASCII bytes";
    }
}

INSTANTIATE_TEST_SUITE_P(Vectors, DecodeTest, ::testing::ValuesIn(decode_cases),
                         testing::CaseLabel());

TEST(Decode, FindsMarkerInsideLongInvalidOutput) {
    std::string bytes;
    for (int i = 0; i < 1000; ++i) {
        bytes += static_cast<char>(0x80 + i % 0x80);
    }
    bytes += "READY:p2ptest";
    bytes += "\xF0\x9F";
    const std::string text = decode_utf8_lossy(bytes);
    EXPECT_NE(text.find("READY:p2ptest"), std::string::npos);
    EXPECT_TRUE(is_valid_utf8(text));
}

}  // namespace
}  // namespace process
