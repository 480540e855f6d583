/*
 * Elements are built as strings, and the document is one growing string with a stack of the
 * elements still open. A start tag waits until something is written inside: adding a child first
 * writes its parent's waiting tag, and close() writes an end tag or an empty element depending on
 * whether that happened. Scopes must end innermost first, because close() takes the top of the
 * stack.
 */
#include "harness/text/xml_writer.hpp"

#include "harness/text/xml_text.hpp"

namespace harness {

XmlElement& XmlElement::set(std::string_view attribute, std::string_view value) {
    // The name goes in unescaped, and setting it twice writes it twice.
    attributes_ += ' ';
    attributes_ += attribute;
    attributes_ += "=\"";
    attributes_ += xml_attribute(value);
    attributes_ += '"';
    return *this;
}

std::string XmlElement::empty() const { return "<" + name_ + attributes_ + "/>"; }

std::string XmlElement::open() const { return "<" + name_ + attributes_ + ">"; }

std::string XmlElement::with(std::string_view markup) const {
    std::string element = open();
    element += markup;
    return element + "</" + name_ + ">";
}

std::string XmlElement::with_text(std::string_view text) const { return with(xml_attribute(text)); }

XmlDocument::XmlDocument() : text_("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n") {}

XmlScope XmlDocument::open(const XmlElement& element) {
    start_parent();
    open_.push_back({element});
    start_parent();  // this element's own start tag
    return XmlScope(*this);
}

XmlScope XmlDocument::open_or_empty(const XmlElement& element) {
    start_parent();
    open_.push_back({element});
    return XmlScope(*this);
}

void XmlDocument::empty(const XmlElement& element) {
    start_parent();
    indent(open_.size());
    text_ += element.empty() + "\n";
}

void XmlDocument::with(const XmlElement& element, std::string_view markup) {
    start_parent();
    indent(open_.size());
    text_ += element.with(markup) + "\n";
}

void XmlDocument::start_parent() {
    if (open_.empty() || open_.back().started) {
        return;
    }
    // Only the innermost element can be waiting, since opening a child starts its parent first.
    indent(open_.size() - 1);
    text_ += open_.back().element.open() + "\n";
    open_.back().started = true;
}

void XmlDocument::indent(std::size_t depth) { text_.append(2 * depth, ' '); }

void XmlDocument::close() {
    const Open closing = std::move(open_.back());
    // Popped before indenting, so the remaining count is this element's own depth.
    open_.pop_back();
    indent(open_.size());
    text_ +=
        closing.started ? "</" + closing.element.name() + ">\n" : closing.element.empty() + "\n";
}

}  // namespace harness
