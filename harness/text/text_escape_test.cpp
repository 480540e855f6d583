// The texts of the machine-read reports: the cap on captured text, and text of
// any bytes made fit for XML 1.0 and for JSON.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness/text/json_text.hpp"
#include "harness/text/text_cap.hpp"
#include "harness/text/xml_text.hpp"

namespace harness {
namespace {

using namespace std::string_literals;

struct EscapeCase {
    std::string bytes;
    std::string attribute;  // what xml_attribute gives
    std::string cdata;      // what xml_cdata gives
    std::string json;       // what json_string gives
};

const std::vector<EscapeCase> kEscapeCases = {
    {"plain text", "plain text", "<![CDATA[plain text]]>", "\"plain text\""},
    {"", "", "<![CDATA[]]>", "\"\""},
    {"<a href=\"x\">&'</a>", "&lt;a href=&quot;x&quot;&gt;&amp;&apos;&lt;/a&gt;",
     "<![CDATA[<a href=\"x\">&'</a>]]>", "\"<a href=\\\"x\\\">&'</a>\""},
    // Tab, line feed and carriage return are allowed, but an attribute would
    // turn them into spaces: character references keep them.
    {"a\tb\nc\rd", "a&#9;b&#10;c&#13;d", "<![CDATA[a\tb\nc\rd]]>", "\"a\\tb\\nc\\rd\""},
    // Control characters XML forbids even as references: visible escapes.
    {"\x1b[31mred\x1b[0m", "\\x1B[31mred\\x1B[0m", "<![CDATA[\\x1B[31mred\\x1B[0m]]>",
     "\"\\u001b[31mred\\u001b[0m\""},
    {"nul\0here\x01\x1f\x0b"s, "nul\\x00here\\x01\\x1F\\x0B",
     "<![CDATA[nul\\x00here\\x01\\x1F\\x0B]]>", "\"nul\\u0000here\\u0001\\u001f\\u000b\""},
    // Bytes that are not UTF-8, each shown by itself; JSON gets U+FFFD per
    // maximal invalid part, as the console report does.
    {"a\xff\xfe b \xe2\x82 c \xc0\x80", "a\\xFF\\xFE b \\xE2\\x82 c \\xC0\\x80",
     "<![CDATA[a\\xFF\\xFE b \\xE2\\x82 c \\xC0\\x80]]>",
     "\"a\xef\xbf\xbd\xef\xbf\xbd b \xef\xbf\xbd c \xef\xbf\xbd\xef\xbf\xbd\""},
    // A surrogate encoded as UTF-8 is not valid UTF-8.
    {"\xed\xa0\x80", "\\xED\\xA0\\x80", "<![CDATA[\\xED\\xA0\\x80]]>",
     "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\""},
    // Valid UTF-8 that XML forbids: the two noncharacters at the end of the BMP.
    {"x\xef\xbf\xbey\xef\xbf\xbf", "x\\uFFFEy\\uFFFF", "<![CDATA[x\\uFFFEy\\uFFFF]]>",
     "\"x\xef\xbf\xbey\xef\xbf\xbf\""},
    // Characters XML allows pass through, from two to four bytes.
    {"\xc3\xa9 \xe2\x82\xac \xf0\x9f\x90\xa6 \x7f", "\xc3\xa9 \xe2\x82\xac \xf0\x9f\x90\xa6 \x7f",
     "<![CDATA[\xc3\xa9 \xe2\x82\xac \xf0\x9f\x90\xa6 \x7f]]>",
     "\"\xc3\xa9 \xe2\x82\xac \xf0\x9f\x90\xa6 \x7f\""},
    // "]]>" never closes the section: it is split across two sections.
    {"a]]>b", "a]]&gt;b", "<![CDATA[a]]]]><![CDATA[>b]]>", "\"a]]>b\""},
    {"]]]>]]>", "]]]&gt;]]&gt;", "<![CDATA[]]]]]><![CDATA[>]]]]><![CDATA[>]]>", "\"]]]>]]>\""},
    {"\\", "\\", "<![CDATA[\\]]>", "\"\\\\\""},
};

TEST(ReportEscape, AnyBytesBecomeValidXmlAndJsonText) {
    for (const EscapeCase& c : kEscapeCases) {
        SCOPED_TRACE(::testing::PrintToString(c.bytes));
        EXPECT_EQ(xml_attribute(c.bytes), c.attribute);
        EXPECT_EQ(xml_cdata(c.bytes), c.cdata);
        EXPECT_EQ(json_string(c.bytes), c.json);
    }
}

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
