// Text of any bytes made fit for an XML 1.0 document. XML cannot carry some
// characters at all, not even as references (NUL, ESC and the other control
// characters but tab, line feed and carriage return; U+FFFE and U+FFFF), and
// a document must be UTF-8 throughout. Such characters, and every byte that is
// not part of valid UTF-8, are shown instead as visible escapes: "\x1B" for
// the byte 0x1B, "\uFFFE" for U+FFFE. Everything else comes through unchanged.
#pragma once

#include <string>
#include <string_view>

namespace harness {

// For an attribute value between double quotes: markup characters as entity
// references, and tab, line feed and carriage return as character references,
// so that a reader sees them as they were.
std::string xml_attribute(std::string_view bytes);

// A whole CDATA section, "<![CDATA[...]]>", holding `bytes`. Where the text
// holds "]]>", the section is closed after "]]" and a new one opened before
// ">", so the text can never end the section early.
std::string xml_cdata(std::string_view bytes);

}  // namespace harness
