// XML written with its attributes in the order they are set: the one way
// this program writes XML (the JUnit report, the timeline's picture). Values
// and texts are made fit for XML as xml_text.hpp says; markup given as an
// element's content goes in unchanged.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace harness {

// One element's name and attributes.
class XmlElement {
public:
    explicit XmlElement(std::string_view name) : name_(name) {}

    // name="value", the value escaped for an attribute.
    XmlElement& set(std::string_view attribute, std::string_view value);

    const std::string& name() const { return name_; }
    // <name .../>
    std::string empty() const;
    // <name ...>, the start tag alone.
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

class XmlScope;

// A document of one element per line, each indented two spaces deeper than
// the element it is in. An element with content is opened as a scope: its
// end tag is written when the scope ends, so every tag written is closed in
// the order it was opened.
//
//   XmlDocument xml;
//   {
//       const XmlScope suite = xml.open(XmlElement("suite"));
//       xml.empty(XmlElement("case").set("name", "a"));
//   }
//   std::move(xml).text();  // declaration, <suite>, "  <case name=\"a\"/>", </suite>
class XmlDocument {
public:
    // Starts with the XML declaration (UTF-8).
    XmlDocument();
    XmlDocument(const XmlDocument&) = delete;
    XmlDocument& operator=(const XmlDocument&) = delete;

    // The element's start tag now, its end tag when the scope ends (both
    // tags even when nothing is written inside).
    [[nodiscard]] XmlScope open(const XmlElement& element);
    // The same, but an element that gets no content is written <name .../>.
    [[nodiscard]] XmlScope open_or_empty(const XmlElement& element);
    // <name .../> in the element open now.
    void empty(const XmlElement& element);
    // <name ...>markup</name> on a line of its own, the markup unchanged (a
    // CDATA section may run over lines).
    void with(const XmlElement& element, std::string_view markup);

    // The document; whole once every scope has ended.
    std::string text() && { return std::move(text_); }

private:
    friend class XmlScope;

    struct Open {
        XmlElement element;
        bool started = false;  // its start tag is written
    };

    // Before a child: the start tag of the element it goes in, if it waits.
    void start_parent();
    void indent(std::size_t depth);
    void close();

    std::string text_;
    std::vector<Open> open_;
};

// An element open in a document: ending the scope writes its end tag.
class XmlScope {
public:
    XmlScope(const XmlScope&) = delete;
    XmlScope& operator=(const XmlScope&) = delete;
    ~XmlScope() { document_.close(); }

private:
    friend class XmlDocument;
    explicit XmlScope(XmlDocument& document) : document_(document) {}

    XmlDocument& document_;
};

}  // namespace harness
