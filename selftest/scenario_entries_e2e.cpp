// The CMake module that registers one CTest entry per scenario, used as a
// user's project would: include() it, name a program, let ctest discover.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "process/command.hpp"
#include "process/temp_dir.hpp"
#include "selftest/checked_output.hpp"
#include "selftest/suite_run.hpp"

namespace {

using selftest::describe;
using selftest::run_ok;

// A user's project that includes the module and registers two programs: the
// built test program, and one that is not built yet. It configures without
// either being run; ctest then discovers the scenarios of the first and shows
// the second as one failing entry.
TEST(ScenarioEntries, AUserProjectGetsOneEntryPerScenario) {
    auto dir = process::TempDir::create();
    ASSERT_TRUE(dir.ok()) << dir.error().message();
    const std::filesystem::path root = dir.value().path();
    const std::filesystem::path missing = root / "not-built" / "native_rook";
    {
        std::ofstream project(root / "CMakeLists.txt");
        project
            << "cmake_minimum_required(VERSION 3.25)\n"
               "project(user_checks NONE)\n"
               "enable_testing()\n"
               "include(\"" NATIVE_ROOK_SCENARIOS_MODULE
               "\")\n"
               "add_executable(suite IMPORTED)\n"
               "set_target_properties(suite PROPERTIES IMPORTED_LOCATION \"" NATIVE_ROOK_PATH
               "\")\n"
               "native_rook_add_scenario_tests(suite)\n"
               "add_executable(later IMPORTED)\n"
               "set_target_properties(later PROPERTIES IMPORTED_LOCATION \""
            << missing.string() << "\")\n"
            << "native_rook_add_scenario_tests(later TEST_PREFIX later. LABELS scenario later)\n";
    }
    const auto build = root / "build";
    const auto configured =
        run_ok(process::Command(CMAKE_COMMAND_PATH)
                   .args({"-S", root.string(), "-B", build.string(), "-G", "Ninja"}));
    ASSERT_EQ(configured.exit_code(), 0) << describe(configured);

    const auto shown = run_ok(process::Command(CTEST_COMMAND_PATH)
                                  .args({"--test-dir", build.string(), "--show-only=json-v1"}));
    ASSERT_EQ(shown.exit_code(), 0) << describe(shown);
    const auto entries = run_ok(
        process::Command(PYTHON).arg(CTEST_ENTRIES_READ_SCRIPT).stdin_bytes(shown.stdout_bytes));
    ASSERT_EQ(entries.exit_code(), 0) << describe(entries);

    const auto listed = selftest::listed_tests(NATIVE_ROOK_PATH);
    ASSERT_TRUE(listed.ok()) << listed.error().message();
    std::vector<std::string> expected;
    for (const std::string& name : listed.value()) {
        expected.push_back(name + " | " NATIVE_ROOK_PATH " --exact " + name + " | scenario");
    }
    expected.emplace_back("later.later_NOT_BUILT |  | later scenario");
    EXPECT_EQ(selftest::lines_of(entries.stdout_bytes), expected);

    // The entry of a program not built yet fails.
    const auto later = run_ok(
        process::Command(CTEST_COMMAND_PATH).args({"--test-dir", build.string(), "-L", "later"}));
    EXPECT_NE(later.exit_code(), 0) << describe(later);
}

}  // namespace
