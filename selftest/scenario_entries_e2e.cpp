// The CMake module that registers one CTest entry per scenario, used as a
// user's project would: include() it, name a program, let ctest discover.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "process/command.hpp"
#include "process/temp_dir.hpp"
#include "selftest/checked_output.hpp"
#include "selftest/suite_run.hpp"
#include "test_support/file_text.hpp"

namespace {

using selftest::describe;
using selftest::run_ok;

// A user's project whose CMakeLists.txt is `text`, in a fresh folder, with the
// built test program as the imported target `suite`.
class UserProject {
public:
    UserProject() {
        auto dir = process::TempDir::create();
        if (!dir.ok()) {
            ADD_FAILURE() << dir.error().message();
            return;
        }
        dir_.emplace(std::move(dir).value());
    }

    std::filesystem::path root() const { return dir_ ? dir_->path() : std::filesystem::path(); }
    std::filesystem::path build() const { return root() / "build"; }

    void write(const std::string& calls) {
        std::ofstream(root() / "CMakeLists.txt")
            << "cmake_minimum_required(VERSION 3.25)\n"
               "project(user_checks NONE)\n"
               "enable_testing()\n"
               "include(\"" NATIVE_ROOK_SCENARIOS_MODULE
               "\")\n"
               "add_executable(suite IMPORTED)\n"
               "set_target_properties(suite PROPERTIES IMPORTED_LOCATION \"" NATIVE_ROOK_PATH
               "\")\n"
            << calls;
    }

    process::Output configure() const {
        return run_ok(process::Command(CMAKE_COMMAND_PATH)
                          .args({"-S", root().string(), "-B", build().string(), "-G", "Ninja"}));
    }

    // The entries ctest finds, one line each: name | command | labels.
    std::vector<std::string> entries() const {
        const auto shown =
            run_ok(process::Command(CTEST_COMMAND_PATH)
                       .args({"--test-dir", build().string(), "--show-only=json-v1"}));
        EXPECT_EQ(shown.exit_code(), 0) << describe(shown);
        const auto read = run_ok(process::Command(PYTHON)
                                     .arg(CTEST_ENTRIES_READ_SCRIPT)
                                     .stdin_bytes(shown.stdout_bytes));
        EXPECT_EQ(read.exit_code(), 0) << describe(read);
        return test_support::lines_of(read.stdout_bytes);
    }

private:
    std::optional<process::TempDir> dir_;
};

// A user's project that includes the module and registers two programs: the
// built test program, and one that is not built yet. It configures without
// either being run; ctest then discovers the scenarios of the first and shows
// the second as one failing entry.
TEST(ScenarioEntries, AUserProjectGetsOneEntryPerScenario) {
    UserProject project;
    const std::filesystem::path missing = project.root() / "not-built" / "native_rook";
    project.write(
        "native_rook_add_scenario_tests(suite)\n"
        "add_executable(later IMPORTED)\n"
        "set_target_properties(later PROPERTIES IMPORTED_LOCATION \"" +
        missing.string() +
        "\")\n"
        "native_rook_add_scenario_tests(later TEST_PREFIX later. LABELS scenario later)\n");
    const auto configured = project.configure();
    ASSERT_EQ(configured.exit_code(), 0) << describe(configured);

    const auto listed = selftest::listed_tests(NATIVE_ROOK_PATH);
    ASSERT_TRUE(listed.ok()) << listed.error().message();
    std::vector<std::string> expected;
    for (const std::string& name : listed.value()) {
        expected.push_back(name + " | " NATIVE_ROOK_PATH " --exact " + name + " | scenario");
    }
    expected.emplace_back("later.later_NOT_BUILT |  | later scenario");
    EXPECT_EQ(project.entries(), expected);

    // The entry of a program not built yet fails.
    const auto later = run_ok(process::Command(CTEST_COMMAND_PATH)
                                  .args({"--test-dir", project.build().string(), "-L", "later"}));
    EXPECT_NE(later.exit_code(), 0) << describe(later);
}

// The entries follow the call's settings: a new prefix, new arguments or new
// labels take effect at the next ctest run, though the program is the same
// (and older than the last discovery).
TEST(ScenarioEntries, NewSettingsOfTheCallTakeEffectWithoutANewProgram) {
    const auto listed = selftest::listed_tests(NATIVE_ROOK_PATH);
    ASSERT_TRUE(listed.ok()) << listed.error().message();
    UserProject project;

    struct Settings {
        std::string call;
        std::string prefix;
        std::string arguments;  // the program's, before --exact
        std::string labels;
    };
    const std::vector<Settings> rounds = {
        {"native_rook_add_scenario_tests(suite TEST_PREFIX first.)\n", "first.", "", "scenario"},
        {"native_rook_add_scenario_tests(suite TEST_PREFIX second. LABELS nightly\n"
         "  ARGS --test-threads 1)\n",
         "second.", " --test-threads 1", "nightly"},
    };
    for (const Settings& round : rounds) {
        SCOPED_TRACE(round.prefix);
        project.write(round.call);
        const auto configured = project.configure();
        ASSERT_EQ(configured.exit_code(), 0) << describe(configured);
        std::vector<std::string> expected;
        for (const std::string& name : listed.value()) {
            expected.push_back(round.prefix + name + " | " NATIVE_ROOK_PATH + round.arguments +
                               " --exact " + name + " | " + round.labels);
        }
        EXPECT_EQ(project.entries(), expected);
    }
}

// A second call for the same program would run each scenario twice: the
// configure fails and says where the first call was.
TEST(ScenarioEntries, ASecondCallForTheSameProgramIsRefused) {
    UserProject project;
    project.write(
        "native_rook_add_scenario_tests(suite)\n"
        "native_rook_add_scenario_tests(suite TEST_PREFIX again.)\n");
    const auto configured = project.configure();
    EXPECT_NE(configured.exit_code(), 0) << describe(configured);
    // CMake wraps the message's lines; its words are what count.
    std::string words;
    std::istringstream in(configured.stderr_bytes);
    for (std::string word; in >> word;) {
        words += word + " ";
    }
    EXPECT_NE(words.find("native_rook_add_scenario_tests: the scenarios of 'suite' are already "
                         "registered (in " +
                         project.root().string() + "); each would run twice."),
              std::string::npos)
        << configured.stderr_bytes;
}

}  // namespace
