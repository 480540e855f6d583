// An XML element written with its attributes, in the order they are set:
// the one way this program writes XML (the JUnit report, the timeline's
// picture). Values and texts are made fit for XML as xml_text.hpp says;
// markup given as an element's content goes in unchanged.
#pragma once

#include <string>
#include <string_view>

namespace harness {

class XmlElement {
public:
    explicit XmlElement(std::string_view name) : name_(name) {}

    // name="value", the value escaped for an attribute.
    XmlElement& set(std::string_view attribute, std::string_view value);

    // <name .../>
    std::string empty() const;
    // <name ...>, for an element whose content and end the caller writes.
    std::string open() const;
    // <name ...>markup</name>; `markup` is XML already (other elements, a
    // CDATA section) and goes in unchanged.
    std::string with(std::string_view markup) const;
    // <name ...>text</name>, the text escaped.
    std::string with_text(std::string_view text) const;

private:
    std::string name_;
    std::string attributes_;
};

}  // namespace harness
