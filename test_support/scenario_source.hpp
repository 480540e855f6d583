// The scenario source, tests/native_rook.cpp, for the tests that check where
// a report or the registry points in it.
#pragma once

#include <filesystem>
#include <string>

namespace test_support {

// Where the scenario source is, fixed when the project is configured.
const std::filesystem::path& scenario_source_path();

// Its whole text, read once. Throws std::runtime_error naming the file when it
// cannot be read.
const std::string& scenario_source();

}  // namespace test_support
