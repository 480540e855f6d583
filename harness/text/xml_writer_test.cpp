// The XML writer that the JUnit report and the timeline's picture share.
#include "harness/text/xml_writer.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace harness {
namespace {

TEST(XmlElement, AttributesComeInTheOrderSetEachEscapedForItsQuotes) {
    EXPECT_EQ(XmlElement("br").empty(), "<br/>");
    EXPECT_EQ(XmlElement("a").set("z", "1").set("b", "x\"<&>'y").empty(),
              R"(<a z="1" b="x&quot;&lt;&amp;&gt;&apos;y"/>)");
    // A line break in an attribute would reach a reader as a space.
    EXPECT_EQ(XmlElement("a").set("m", "one\ntwo\x1b").open(), R"(<a m="one&#10;two\x1B">)");
}

TEST(XmlElement, MarkupGoesInAsItIsAndTextEscaped) {
    const XmlElement element = XmlElement("g").set("id", "1");
    EXPECT_EQ(element.with("<b/><![CDATA[<x>]]>"), R"(<g id="1"><b/><![CDATA[<x>]]></g>)");
    EXPECT_EQ(element.with_text("</g><b>&\xff"), R"(<g id="1">&lt;/g&gt;&lt;b&gt;&amp;\xFF</g>)");
    EXPECT_EQ(XmlElement("g").with(""), "<g></g>");
}

constexpr std::string_view kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

TEST(XmlDocument, EachScopeIndentsItsContentAndEndsWithItsEndTag) {
    XmlDocument xml;
    {
        const XmlScope suites = xml.open(XmlElement("suites").set("n", "1"));
        {
            const XmlScope suite = xml.open(XmlElement("suite"));
            xml.empty(XmlElement("case").set("name", "a<b"));
            xml.with(XmlElement("out"), "<![CDATA[one\ntwo]]>");
        }
        xml.empty(XmlElement("after"));
    }
    EXPECT_EQ(std::move(xml).text(), std::string(kDeclaration) +
                                         "<suites n=\"1\">\n"
                                         "  <suite>\n"
                                         "    <case name=\"a&lt;b\"/>\n"
                                         "    <out><![CDATA[one\ntwo]]></out>\n"
                                         "  </suite>\n"
                                         "  <after/>\n"
                                         "</suites>\n");
}

// An element that may stay empty: <name/> when nothing comes, else a start
// tag written only when its first child is. A scope opened with open() keeps
// both tags even with no content.
TEST(XmlDocument, AnElementOpenedOrEmptyIsWrittenEmptyWhenNothingComesInside) {
    XmlDocument xml;
    {
        const XmlScope outer = xml.open(XmlElement("outer"));
        { const XmlScope none = xml.open_or_empty(XmlElement("case").set("id", "1")); }
        {
            const XmlScope some = xml.open_or_empty(XmlElement("case").set("id", "2"));
            const XmlScope inner = xml.open_or_empty(XmlElement("inner"));
            xml.empty(XmlElement("leaf"));
        }
        { const XmlScope kept = xml.open(XmlElement("kept")); }
    }
    EXPECT_EQ(std::move(xml).text(), std::string(kDeclaration) +
                                         "<outer>\n"
                                         "  <case id=\"1\"/>\n"
                                         "  <case id=\"2\">\n"
                                         "    <inner>\n"
                                         "      <leaf/>\n"
                                         "    </inner>\n"
                                         "  </case>\n"
                                         "  <kept>\n"
                                         "  </kept>\n"
                                         "</outer>\n");
}

}  // namespace
}  // namespace harness
