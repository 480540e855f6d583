// The tool under test is fixed when the program is built. A run whose
// environment still names a tool, as the build setting of the same name
// does, is told which one it tests: the user may believe the variable counts.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "harness/console/console.hpp"

namespace harness {

// The build setting that names the tool; at run time it is only compared.
inline constexpr std::string_view kToolPathVariable = "ROOK_BIN_PATH";

// Whether the two paths name one file: when both exist, whether they are the
// same file (through links, or relative to the working directory); otherwise
// whether they are the same path once made absolute and normalised.
bool names_same_file(const std::filesystem::path& first, const std::filesystem::path& second);

// The warning line, with its line feed, for a run whose environment sets the
// variable above to a path of another file than `built_in`; empty when the
// variable is unset or empty, or names the built-in file, or `built_in` is
// empty (a program without a tool).
std::string tool_path_warning(std::string_view built_in, const Console& console);

}  // namespace harness
