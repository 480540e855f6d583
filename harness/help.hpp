// The --help text.
#pragma once

#include <string>
#include <string_view>

namespace harness {

// `program` is the path the program was invoked by, "..." when unknown.
std::string help_text(std::string_view program);

}  // namespace harness
