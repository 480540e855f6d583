// The --help text.
#pragma once

#include <string>
#include <string_view>

namespace harness {

// `program` is the path the program was invoked by, "..." when unknown.
std::string help_text(std::string_view program);

// The same, with a paragraph that names the tool under test when `tool_path`
// is not empty; when the experimental options are enabled, followed by a list
// of them.
std::string help_text(std::string_view program, bool experimental_enabled,
                      std::string_view tool_path = {});

}  // namespace harness
