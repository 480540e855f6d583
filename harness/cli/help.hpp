// The --help text.
#pragma once

#include <string>
#include <string_view>

namespace harness {

// The help of an ordinary run, for a registry that tests no tool. `program`
// is the path the program was invoked by, "..." when unknown.
std::string help_text(std::string_view program);

// The same, with a paragraph that names the tool under test when `tool_path`
// is not empty; then, when the experimental options are enabled, a list of
// them with their texts, else a paragraph that names them and says how to
// enable them.
std::string help_text(std::string_view program, bool experimental_enabled,
                      std::string_view tool_path = {});

}  // namespace harness
