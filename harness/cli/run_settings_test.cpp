/*
 * Runs a table of command lines, environments and machines through parse_options and
 * resolve_run_settings, with a FakeConsole supplying the variables, the processor count and the
 * terminal. Each row expects either settings or an exact error message, and the loop chooses its
 * checks by whether that message is empty. Several rows set two sources against each other, to pin
 * which one wins.
 */
#include "harness/cli/run_settings.hpp"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "harness/cli/option_parser.hpp"
#include "test_support/fake_console.hpp"

namespace harness {
namespace {

// The rows fill these fields by position, so moving a field means changing the rows as well.
struct SettingsCase {
    std::vector<std::string> args;
    std::map<std::string, std::string> environment;
    // Empty when the machine does not tell its processors: the rows then expect a concurrency of
    // 1, or 16 with --repeat.
    std::optional<std::size_t> processors;
    bool terminal = false;
    // Expected: either settings or an error message.
    RunSettings settings;
    // Empty when the row expects settings; otherwise the whole message, and the row's settings are
    // not compared.
    std::string error;
};

// The row with --test-threads=2 and the variable "x" expects success, because the option returns
// before the variable is read. Colour follows capture only in the automatic case, so --color
// always keeps it on with --no-capture.
TEST(RunSettings, ResolvesConcurrencyCaptureAndColor) {
    const std::vector<SettingsCase> cases = {
        {{}, {}, 4, false, {4, true, false}, ""},
        {{}, {}, std::nullopt, false, {1, true, false}, ""},
        {{"--test-threads", "3"}, {}, 4, false, {3, true, false}, ""},
        {{}, {{"NATIVE_ROOK_TEST_THREADS", "7"}}, 4, false, {7, true, false}, ""},
        {{"--test-threads=2"}, {{"NATIVE_ROOK_TEST_THREADS", "x"}}, 4, false, {2, true, false}, ""},
        {{},
         {{"NATIVE_ROOK_TEST_THREADS", "0"}},
         4,
         false,
         {},
         "NATIVE_ROOK_TEST_THREADS is '0', but it should be a positive integer"},
        {{},
         {{"NATIVE_ROOK_TEST_THREADS", "two"}},
         4,
         false,
         {},
         "NATIVE_ROOK_TEST_THREADS is 'two', but it should be a positive integer"},
        {{},
         {{"NATIVE_ROOK_TEST_THREADS", ""}},
         4,
         false,
         {},
         "NATIVE_ROOK_TEST_THREADS is '', but it should be a positive integer"},
        {{},
         {{"NATIVE_ROOK_TEST_THREADS", "-3"}},
         4,
         false,
         {},
         "NATIVE_ROOK_TEST_THREADS is '-3', but it should be a positive integer"},
        {{"--no-capture"}, {}, 2, false, {2, false, false}, ""},
        {{}, {{"NATIVE_ROOK_NOCAPTURE", "1"}}, 2, false, {2, false, false}, ""},
        {{}, {{"NATIVE_ROOK_NOCAPTURE", ""}}, 2, false, {2, false, false}, ""},
        {{}, {{"NATIVE_ROOK_NOCAPTURE", "0"}}, 2, false, {2, true, false}, ""},
        {{}, {}, 2, true, {2, true, true}, ""},
        {{"--no-capture"}, {}, 2, true, {2, false, false}, ""},
        {{}, {{"NATIVE_ROOK_NOCAPTURE", "yes"}}, 2, true, {2, false, false}, ""},
        {{"--color", "always"}, {}, 2, false, {2, true, true}, ""},
        {{"--color", "always", "--no-capture"}, {}, 2, false, {2, false, true}, ""},
        {{"--color", "never"}, {}, 2, true, {2, true, false}, ""},
        // A repeated run's default starts several runs per processor; a
        // count given on the command line or in the environment still rules.
        {{"-Zunstable-options", "--repeat", "5"}, {}, 2, false, {32, true, false}, ""},
        {{"-Zunstable-options", "--repeat", "5"}, {}, std::nullopt, false, {16, true, false}, ""},
        {{"-Zunstable-options", "--repeat", "5", "--test-threads", "3"},
         {},
         2,
         false,
         {3, true, false},
         ""},
        {{"-Zunstable-options", "--repeat", "5"},
         {{"NATIVE_ROOK_TEST_THREADS", "2"}},
         4,
         false,
         {2, true, false},
         ""},
    };
    for (const SettingsCase& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args) + " " +
                     ::testing::PrintToString(c.environment));
        // A new console for each row keeps one row's variables out of the next.
        test_support::FakeConsole console;
        console.variables = c.environment;
        console.processors = c.processors;
        console.terminal = c.terminal;
        const auto options = parse_options(c.args, true);
        // The value is read next, so arguments that do not parse must end the test here; the rows
        // after them are then not run.
        ASSERT_TRUE(options.ok()) << options.error().message();
        const auto resolved = resolve_run_settings(options.value(), console);
        if (!c.error.empty()) {
            ASSERT_FALSE(resolved.ok());
            EXPECT_EQ(resolved.error().message(), c.error);
            continue;
        }
        ASSERT_TRUE(resolved.ok()) << resolved.error().message();
        const auto& settings = resolved.value();
        // RunSettings has no equality operator, so each field is compared by itself, and a new
        // field needs a line here.
        EXPECT_EQ(settings.concurrency, c.settings.concurrency);
        EXPECT_EQ(settings.capture, c.settings.capture);
        EXPECT_EQ(settings.color, c.settings.color);
    }
}

}  // namespace
}  // namespace harness
