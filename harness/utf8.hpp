// Turning captured bytes into text for the report.
#pragma once

#include <string>
#include <string_view>

namespace harness {

// Decodes UTF-8, replacing each maximal invalid subpart with U+FFFD (bytes EF
// BF BD). Valid input comes back unchanged; decoding never fails.
std::string decode_utf8_lossy(std::string_view bytes);

// The length of the valid UTF-8 sequence that `bytes` starts with; 0 when
// `bytes` is empty or does not start with one.
std::size_t valid_utf8_prefix(std::string_view bytes);

}  // namespace harness
