// Turning bytes that should be UTF-8 into text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace base {

// Decodes UTF-8, replacing each maximal invalid subpart with U+FFFD (bytes EF
// BF BD), as the Unicode standard recommends and the WHATWG decoder does.
// Never fails; valid input comes back unchanged.
std::string decode_utf8_lossy(std::string_view bytes);

// Whether the bytes are well-formed UTF-8.
bool is_valid_utf8(std::string_view bytes);

// The length of the well-formed UTF-8 sequence that `bytes` starts with (1
// for ASCII); 0 when `bytes` is empty or does not start with one.
std::size_t valid_utf8_prefix(std::string_view bytes);

// The character that one well-formed UTF-8 sequence encodes (as
// valid_utf8_prefix finds them).
std::uint32_t code_point_of(std::string_view sequence);

}  // namespace base
