// The cap on how much of a test's captured text a machine-read report (JUnit,
// JSON) carries, so that one test that printed megabytes does not make the
// whole document unreadable for the tool that reads it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace harness {

// 64 KiB per text: the first 32 KiB and the last 32 KiB.
inline constexpr std::size_t kCapturedTextCap = std::size_t{64} * 1024;

// `text` itself when it holds at most `cap` bytes. Otherwise its first and
// last cap/2 bytes (moved inwards to the nearest UTF-8 character boundary, so
// no character is cut in two) with a line between them that says how many
// bytes were left out: "\n[... 123 bytes left out ...]\n".
std::string cap_text(std::string_view text, std::size_t cap = kCapturedTextCap);

}  // namespace harness
