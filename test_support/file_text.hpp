// Files and text as the tests read them back.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace test_support {

// The whole content of a file, byte for byte. Throws std::runtime_error naming
// the file when it cannot be opened, so that a test fails with the cause
// instead of comparing an empty text.
std::string read_file(const std::filesystem::path& path);

// The lines of `text`, without their line feeds.
std::vector<std::string> lines_of(const std::string& text);

}  // namespace test_support
