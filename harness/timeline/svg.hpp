// A timeline as a self-contained SVG picture: one row per thread with the
// tests as bars coloured by their result, the tool runs drawn inside them,
// the fixed pauses shaded and a time axis in seconds. Every test's name is
// written out; hovering a bar shows what it was (for a tool run its command
// line and how it ended).
#pragma once

#include <string>

#include "harness/timeline/layout.hpp"
#include "harness/timeline/model.hpp"

namespace harness {

std::string timeline_svg(const Timeline& timeline, const TimelineLayout& layout);

}  // namespace harness
