// The XML writer that the JUnit report and the timeline's picture share.
#include "harness/text/xml_writer.hpp"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace harness
