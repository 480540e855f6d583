// Text of any bytes made fit for XML 1.0: attribute values and CDATA
// sections.
#include "harness/text/xml_text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace harness {
namespace {

using namespace std::string_literals;

struct XmlTextCase {
    std::string bytes;
    std::string attribute;  // what xml_attribute gives
    std::string cdata;      // what xml_cdata gives
};

const std::vector<XmlTextCase> kXmlTextCases = {
    {"plain text", "plain text", "<![CDATA[plain text]]>"},
    {"", "", "<![CDATA[]]>"},
    {"<a href=\"x\">&'</a>", "&lt;a href=&quot;x&quot;&gt;&amp;&apos;&lt;/a&gt;",
     "<![CDATA[<a href=\"x\">&'</a>]]>"},
    // Tab, line feed and carriage return are allowed, but an attribute would
    // turn them into spaces: character references keep them.
    {"a\tb\nc\rd", "a&#9;b&#10;c&#13;d", "<![CDATA[a\tb\nc\rd]]>"},
    // Control characters XML forbids even as references: visible escapes.
    {"\x1b[31mred\x1b[0m", "\\x1B[31mred\\x1B[0m", "<![CDATA[\\x1B[31mred\\x1B[0m]]>"},
    {"nul\0here\x01\x1f\x0b"s, "nul\\x00here\\x01\\x1F\\x0B",
     "<![CDATA[nul\\x00here\\x01\\x1F\\x0B]]>"},
    // Bytes that are not UTF-8, each shown by itself.
    {"a\xff\xfe b \xe2\x82 c \xc0\x80", "a\\xFF\\xFE b \\xE2\\x82 c \\xC0\\x80",
     "<![CDATA[a\\xFF\\xFE b \\xE2\\x82 c \\xC0\\x80]]>"},
    // A surrogate encoded as UTF-8 is not valid UTF-8.
    {"\xed\xa0\x80", "\\xED\\xA0\\x80", "<![CDATA[\\xED\\xA0\\x80]]>"},
    // Valid UTF-8 that XML forbids: the two noncharacters at the end of the BMP.
    {"x\xef\xbf\xbey\xef\xbf\xbf", "x\\uFFFEy\\uFFFF", "<![CDATA[x\\uFFFEy\\uFFFF]]>"},
    // Characters XML allows pass through, from two to four bytes.
    {"\xc3\xa9 \xe2\x82\xac \xf0\x9f\x90\xa6 \x7f", "\xc3\xa9 \xe2\x82\xac \xf0\x9f\x90\xa6 \x7f",
     "<![CDATA[\xc3\xa9 \xe2\x82\xac \xf0\x9f\x90\xa6 \x7f]]>"},
    // "]]>" never closes the section: it is split across two sections.
    {"a]]>b", "a]]&gt;b", "<![CDATA[a]]]]><![CDATA[>b]]>"},
    {"]]]>]]>", "]]]&gt;]]&gt;", "<![CDATA[]]]]]><![CDATA[>]]]]><![CDATA[>]]>"},
    {"\\", "\\", "<![CDATA[\\]]>"},
};

TEST(XmlText, AnyBytesBecomeValidAttributeAndCdataText) {
    for (const XmlTextCase& c : kXmlTextCases) {
        SCOPED_TRACE(::testing::PrintToString(c.bytes));
        EXPECT_EQ(xml_attribute(c.bytes), c.attribute);
        EXPECT_EQ(xml_cdata(c.bytes), c.cdata);
    }
}

}  // namespace
}  // namespace harness
