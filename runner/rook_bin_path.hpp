// The absolute path of the tool under test. Each build of the scenario tests
// defines it in a source generated when that program is configured, so it is
// fixed when the program is built and never looked up at run time.
#pragma once

#include <string_view>

// It keeps the name of the build setting it comes from.
extern const std::string_view ROOK_BIN_PATH;  // NOLINT(readability-identifier-naming)
