// Turning captured bytes into text.
#pragma once

#include <string>
#include <string_view>

namespace process {

// Decodes UTF-8, replacing each maximal invalid subpart with U+FFFD (EF BF BD),
// as the Unicode standard recommends and the WHATWG decoder does. Never fails;
// valid input comes back unchanged.
std::string decode_utf8_lossy(std::string_view bytes);

// Whether the bytes are well-formed UTF-8.
bool is_valid_utf8(std::string_view bytes);

}  // namespace process
