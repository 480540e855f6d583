/*
 * Keeps the scenario file's path and text in function-local statics, each built on first call; a
 * read that throws is tried again next call.
 */
#include "test_support/scenario_source.hpp"

#include "test_support/file_text.hpp"

#ifndef NATIVE_ROOK_SCENARIO_SOURCE
#error "NATIVE_ROOK_SCENARIO_SOURCE must name tests/native_rook.cpp"
#endif

namespace test_support {

const std::filesystem::path& scenario_source_path() {
    static const std::filesystem::path path = NATIVE_ROOK_SCENARIO_SOURCE;
    return path;
}

const std::string& scenario_source() {
    static const std::string text = read_file(scenario_source_path());
    return text;
}

}  // namespace test_support
