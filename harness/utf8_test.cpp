#include "harness/utf8.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace harness {
namespace {

const std::string R = "\xEF\xBF\xBD";  // U+FFFD

struct DecodeCase {
    std::string bytes;
    std::string text;
};

TEST(Utf8, ReplacesEachMaximalInvalidSubpart) {
    const std::vector<DecodeCase> cases = {
        {"", ""},
        {"plain ascii\n", "plain ascii\n"},
        {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
        {"\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},  // U+10FFFF, the last code point
        {"a\x80"
         "b",
         "a" + R + "b"},  // lone continuation byte
        {"\xE2\x82", R},  // truncated at the end: one replacement
        {"\xE2\x82"
         "A",
         R + "A"},  // truncated before an ASCII byte
        {"\xF0\x9F\x98", R},
        {"\xC0\xAF", R + R},                  // overlong lead byte
        {"\xE0\x80\xAF", R + R + R},          // overlong three-byte form
        {"\xED\xA0\x80", R + R + R},          // surrogate
        {"\xF4\x90\x80\x80", R + R + R + R},  // past U+10FFFF
        {"\xF5\x80", R + R},
        {"\xFF", R},
        {"\xC3\xA9\xC3", "\xC3\xA9" + R},
        {"\xE2\x28\xA1", R + "(" + R},
    };
    for (const DecodeCase& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.bytes));
        EXPECT_EQ(decode_utf8_lossy(c.bytes), c.text);
    }
}

}  // namespace
}  // namespace harness
