#include "harness/text/xml_writer.hpp"

#include "harness/text/xml_text.hpp"

namespace harness {

XmlElement& XmlElement::set(std::string_view attribute, std::string_view value) {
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

}  // namespace harness
