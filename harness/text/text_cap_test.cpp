// The cap on captured text: long texts keep their head and tail and count
// what is left out, never cutting a character in two.
#include "harness/text/text_cap.hpp"

#include <gtest/gtest.h>

#include <string>

namespace harness {
namespace {

TEST(TextCap, ShortTextIsKeptWhole) {
    EXPECT_EQ(cap_text("", 8), "");
    EXPECT_EQ(cap_text("12345678", 8), "12345678");
    const std::string limit(kCapturedTextCap, 'x');
    EXPECT_EQ(cap_text(limit), limit);
}

TEST(TextCap, LongTextKeepsHeadAndTailAndCountsWhatIsLeftOut) {
    EXPECT_EQ(cap_text("0123456789", 4), "01\n[... 6 bytes left out ...]\n89");
    std::string big = "HEAD" + std::string(kCapturedTextCap, '.') + "TAIL";
    const std::string capped = cap_text(big);
    const std::size_t half = kCapturedTextCap / 2;
    // Compared as a truth value: a failure would print 64 KiB twice.
    EXPECT_TRUE(capped == big.substr(0, half) + "\n[... 8 bytes left out ...]\n" +
                              big.substr(big.size() - half));
    EXPECT_TRUE(capped.starts_with("HEAD") && capped.ends_with("TAIL"));
}

// A cut that would fall inside a character moves to its edge, inwards, so
// the kept text is still valid UTF-8 and the count stays exact.
TEST(TextCap, NeverCutsACharacterInTwo) {
    const std::string euro = "\xe2\x82\xac";  // three bytes
    // Cap 6: head and tail of 3 bytes each would cut both euros.
    EXPECT_EQ(cap_text("a" + euro + "bcd" + euro + "e", 6), "a\n[... 9 bytes left out ...]\ne");
    // Invalid bytes are no characters: a run of continuation bytes is cut as it is.
    EXPECT_EQ(cap_text(std::string(10, '\x80'), 4),
              "\x80\x80\n[... 6 bytes left out ...]\n\x80\x80");
}

}  // namespace
}  // namespace harness
