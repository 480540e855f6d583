// This project used by another CMake project, as the README's "Continuous
// integration" section shows. The other project, made in a temporary folder,
// has its own tool as an imported executable target named rook (here the
// stand-in of this build), includes this project by add_subdirectory or by
// FetchContent, names its tool with NATIVE_ROOK_TOOL_TARGET and registers the
// scenarios with a prefix, labels and arguments of its own. It must configure
// without the packages of this project's own tests and of the stand-in, build,
// list exactly the scenario entries it asked for, and pass them all in the
// JUnit report that ctest writes, read back by junitparser.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "process/command.hpp"
#include "process/temp_dir.hpp"
#include "selftest/checked_output.hpp"
#include "selftest/suite_run.hpp"
#include "test_support/case_label.hpp"
#include "test_support/file_text.hpp"

namespace {

using test_support::PrintTo;

namespace fs = std::filesystem;

using selftest::describe;
using selftest::run_ok;

// A configure, a build or a ctest run of the other project takes a minute or
// two on a loaded 2-core machine; ten means it hangs.
constexpr std::chrono::minutes kStepLimit{10};

struct Inclusion {
    std::string_view label;
    // How the other project includes this one; @SOURCE@ is this project's folder.
    std::string_view lines;
    // This project's binary folder within the other project's build folder.
    std::string_view binary_dir;
};

const Inclusion kInclusions[] = {
    {"add_subdirectory", "add_subdirectory(\"@SOURCE@\" native_rook)\n", "native_rook"},
    {"fetch_content",
     "include(FetchContent)\n"
     "FetchContent_Declare(native_rook SOURCE_DIR \"@SOURCE@\")\n"
     "FetchContent_MakeAvailable(native_rook)\n",
     "_deps/native_rook-build"},
};

std::string project_text(const Inclusion& inclusion) {
    std::string including(inclusion.lines);
    const std::string placeholder = "@SOURCE@";
    including.replace(including.find(placeholder), placeholder.size(), NATIVE_ROOK_SOURCE_DIR);
    return "cmake_minimum_required(VERSION 3.25)\n"
           "project(rook_tool LANGUAGES CXX)\n"
           "enable_testing()\n"
           "add_executable(rook IMPORTED)\n"
           "set_target_properties(rook PROPERTIES IMPORTED_LOCATION \"" STAND_IN_PATH
           "\")\n"
           "set(NATIVE_ROOK_TOOL_TARGET rook)\n" +
           including +
           "native_rook_add_scenario_tests(native_rook TEST_PREFIX rook. LABELS scenario nightly\n"
           "  ARGS --test-threads 1)\n";
}

// One step of the other project's build, bounded in time and named in the
// error of a step that went over.
process::Output step(std::string_view program, const std::vector<std::string>& args,
                     const std::string& what) {
    auto command = selftest::clean_command(program).args(args);
    command.time_limit({kStepLimit, what});
    return run_ok(command);
}

class OutsideProject : public testing::TestWithParam<Inclusion> {};

TEST_P(OutsideProject, TestsItsOwnToolTargetThroughTheScenarioEntries) {
    const Inclusion& inclusion = GetParam();
    const auto listed = selftest::listed_tests(NATIVE_ROOK_PATH);
    ASSERT_TRUE(listed.ok()) << listed.error().message();
    const std::vector<std::string>& scenarios = listed.value();

    auto dir = process::TempDir::create();
    ASSERT_TRUE(dir.ok()) << dir.error().message();
    const fs::path root = dir.value().path();
    std::ofstream(root / "CMakeLists.txt") << project_text(inclusion);
    const fs::path build = root / "build";
    const fs::path program = build / inclusion.binary_dir / "native_rook";

    // The packages of this project's own tests and of the stand-in cannot be
    // found: configuring must not need them. No build type and one unit per
    // target keep the compile cheap.
    const auto configured = step(CMAKE_COMMAND_PATH,
                                 {"-S", root.string(), "-B", build.string(), "-G", "Ninja",
                                  "-DCMAKE_BUILD_TYPE=", "-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON",
                                  "-DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON",
                                  "-DCMAKE_DISABLE_FIND_PACKAGE_nlohmann_json=ON",
                                  "-DCMAKE_UNITY_BUILD=ON", "-DCMAKE_UNITY_BUILD_BATCH_SIZE=0"},
                                 "configuring the other project");
    ASSERT_EQ(configured.exit_code(), 0) << describe(configured);
    // The included project leaves the other project's build type alone.
    EXPECT_NE(
        test_support::read_file(build / "CMakeCache.txt").find("\nCMAKE_BUILD_TYPE:STRING=\n"),
        std::string::npos);

    // At a low priority: the tests beside it under a parallel ctest include
    // timed ones (the wake limit, signals at a moment of the run).
    const auto built = step("/usr/bin/nice",
                            {"-n", "10", CMAKE_COMMAND_PATH, "--build", build.string(), "-j", "2"},
                            "building the other project");
    ASSERT_EQ(built.exit_code(), 0) << describe(built);
    EXPECT_FALSE(fs::exists(build / inclusion.binary_dir / "rook" / "rook"))
        << "the stand-in was built, though the tool is the other project's";

    // The program tests the other project's tool, and says which.
    const auto help = step(program.string(), {"--help"}, "native_rook --help");
    ASSERT_EQ(help.exit_code(), 0) << describe(help);
    EXPECT_NE(help.stdout_bytes.find("\n    " STAND_IN_PATH "\n"), std::string::npos)
        << help.stdout_bytes;

    // Every entry the other project has is one of its scenario entries.
    const auto shown =
        step(CTEST_COMMAND_PATH, {"--test-dir", build.string(), "--show-only=json-v1"},
             "listing the other project's ctest entries");
    ASSERT_EQ(shown.exit_code(), 0) << describe(shown);
    const auto entries = run_ok(
        process::Command(PYTHON).arg(CTEST_ENTRIES_READ_SCRIPT).stdin_bytes(shown.stdout_bytes));
    ASSERT_EQ(entries.exit_code(), 0) << describe(entries);
    std::vector<std::string> expected_entries;
    std::vector<std::string> expected_cases;
    for (const std::string& name : scenarios) {
        expected_entries.push_back("rook." + name + " | " + program.string() +
                                   " --test-threads 1 --exact " + name + " | nightly scenario");
        expected_cases.push_back("{\"case\":\"rook." + name + "\",\"classname\":\"rook." + name +
                                 "\",\"results\":[]");
    }
    EXPECT_EQ(test_support::lines_of(entries.stdout_bytes), expected_entries);

    const auto ran = step(
        CTEST_COMMAND_PATH,
        {"--test-dir", build.string(), "-L", "scenario", "-j", "2", "--output-junit", "report.xml"},
        "running the other project's scenario entries");
    EXPECT_EQ(ran.exit_code(), 0) << describe(ran);

    const auto read = run_ok(process::Command(PYTHON)
                                 .arg(JUNIT_READ_SCRIPT)
                                 .stdin_bytes(test_support::read_file(build / "report.xml")));
    ASSERT_EQ(read.exit_code(), 0) << describe(read);
    const std::vector<std::string> lines = test_support::lines_of(read.stdout_bytes);
    ASSERT_EQ(lines.size(), scenarios.size() + 1) << read.stdout_bytes;
    const std::string suite_counts =
        "{\"errors\":0,\"failures\":0,\"properties\":{},\"skipped\":0,";
    EXPECT_TRUE(lines[0].starts_with(suite_counts)) << lines[0];
    EXPECT_NE(lines[0].find(",\"tests\":" + std::to_string(scenarios.size()) + ","),
              std::string::npos)
        << lines[0];
    // Each case passed (no result element); ctest may write them in any order.
    std::vector<std::string> cases;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        cases.push_back(lines[i].substr(0, lines[i].find(",\"system_out\":")));
    }
    std::sort(cases.begin(), cases.end());
    std::sort(expected_cases.begin(), expected_cases.end());
    EXPECT_EQ(cases, expected_cases);
}

INSTANTIATE_TEST_SUITE_P(Inclusions, OutsideProject, testing::ValuesIn(kInclusions),
                         test_support::CaseLabel());

// How the other project names its tool, judged when it configures (nothing
// is built): a pair of settings that disagree, a target that is no
// executable or no target at all, and an imported target that the included
// project cannot see are errors that say what is wrong; a built target
// defined after the inclusion is fine.
struct ToolNaming {
    std::string_view label;
    std::string_view before;  // lines before the inclusion
    std::string_view after;   // and after it
    std::string_view error;   // the configure's error, its words one space apart; empty: none
};

const ToolNaming kToolNamings[] = {
    {"target_and_path",
     "add_executable(rook IMPORTED)\n"
     "set_target_properties(rook PROPERTIES IMPORTED_LOCATION /bin/true)\n"
     "set(NATIVE_ROOK_TOOL_TARGET rook)\n"
     "set(ROOK_BIN_PATH /bin/true)\n",
     "",
     "Both NATIVE_ROOK_TOOL_TARGET ('rook') and ROOK_BIN_PATH ('/bin/true') name the tool that "
     "native_rook tests. Set only one;"},
    {"not_an_executable",
     "add_library(rook INTERFACE)\n"
     "set(NATIVE_ROOK_TOOL_TARGET rook)\n",
     "", "NATIVE_ROOK_TOOL_TARGET is 'rook', whose type is INTERFACE_LIBRARY;"},
    {"no_such_target", "set(NATIVE_ROOK_TOOL_TARGET rokk)\n", "",
     "NATIVE_ROOK_TOOL_TARGET is 'rokk', which is not a target here."},
    {"imported_target_defined_after", "set(NATIVE_ROOK_TOOL_TARGET rook)\n",
     "add_executable(rook IMPORTED)\n"
     "set_target_properties(rook PROPERTIES IMPORTED_LOCATION /bin/true)\n",
     "NATIVE_ROOK_TOOL_TARGET is 'rook', an imported target defined after native_rook was "
     "included, which cannot see it"},
    {"built_target_defined_after", "set(NATIVE_ROOK_TOOL_TARGET rook)\n",
     "add_executable(rook main.cpp)\n", ""},
};

// The words of `text` one space apart: CMake wraps its messages.
std::string words_of(const std::string& text) {
    std::string words;
    std::istringstream in(text);
    for (std::string word; in >> word;) {
        words += (words.empty() ? "" : " ") + word;
    }
    return words;
}

class ToolNamedByTheOtherProject : public testing::TestWithParam<ToolNaming> {};

TEST_P(ToolNamedByTheOtherProject, IsCheckedWhenItConfigures) {
    const ToolNaming& naming = GetParam();
    auto dir = process::TempDir::create();
    ASSERT_TRUE(dir.ok()) << dir.error().message();
    const fs::path root = dir.value().path();
    std::ofstream(root / "main.cpp") << "int main() { return 0; }\n";
    std::ofstream(root / "CMakeLists.txt")
        << "cmake_minimum_required(VERSION 3.25)\n"
           "project(rook_tool LANGUAGES CXX)\n"
        << naming.before << "add_subdirectory(\"" NATIVE_ROOK_SOURCE_DIR "\" native_rook)\n"
        << naming.after;
    const auto configured = step(
        CMAKE_COMMAND_PATH, {"-S", root.string(), "-B", (root / "build").string(), "-G", "Ninja"},
        "configuring the other project");
    if (naming.error.empty()) {
        EXPECT_EQ(configured.exit_code(), 0) << describe(configured);
        return;
    }
    EXPECT_NE(configured.exit_code(), 0) << describe(configured);
    EXPECT_NE(words_of(configured.stderr_bytes).find(naming.error), std::string::npos)
        << configured.stderr_bytes;
}

INSTANTIATE_TEST_SUITE_P(Namings, ToolNamedByTheOtherProject, testing::ValuesIn(kToolNamings),
                         test_support::CaseLabel());

}  // namespace
