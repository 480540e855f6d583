/*
 * Starts a program with a scrubbed environment and turns its test listing into names. listed_tests
 * gets its command from clean_command, checks the run as a whole, then parses it line by line,
 * with describe supplying the text for a failed run. Problems come back as a base::Error, never as
 * a partial list.
 */
#include "selftest/suite_run.hpp"

#include "base/utf8.hpp"
#include "selftest/hostile_faults.hpp"
#include "test_support/file_text.hpp"

namespace selftest {

process::Command clean_command(std::string_view program) {
    process::Command command{std::string(program)};
    for (const char* name :
         {"ROOK_FAULT", kToolEventsVariable, "ROOK_SESSION_ID", "NATIVE_ROOK_TEST_THREADS",
          "NATIVE_ROOK_NOCAPTURE", "NATIVE_ROOK_UNSTABLE", "ROOK_BIN_PATH",
          // What a test engine or a CI service sets: a shard, its files, a
          // filter, a report file, a step summary.
          "GTEST_TOTAL_SHARDS", "GTEST_SHARD_INDEX", "GTEST_SHARD_STATUS_FILE", "TEST_TOTAL_SHARDS",
          "TEST_SHARD_INDEX", "TEST_SHARD_STATUS_FILE", "TEST_PREMATURE_EXIT_FILE",
          "TEST_UNDECLARED_OUTPUTS_DIR", "TESTBRIDGE_TEST_ONLY", "XML_OUTPUT_FILE",
          "GITHUB_STEP_SUMMARY"}) {
        // Only the names listed above are removed, so a new variable that changes a program's
        // report has to be added there.
        command.env_remove(name);
    }
    return command;
}

std::string describe(const process::Output& run) {
    return "exit code " + std::to_string(run.exit_code()) + "\n--- stdout ---\n" +
           base::decode_utf8_lossy(run.stdout_bytes) + "\n--- stderr ---\n" +
           base::decode_utf8_lossy(run.stderr_bytes);
}

base::Result<std::vector<std::string>> listed_tests(std::string_view program) {
    const std::string command_line = std::string(program) + " --list -q";
    const auto listed = clean_command(program).args({"--list", "-q"}).output();
    if (!listed) {
        return base::Error(command_line + ": " + listed.error().message());
    }
    const process::Output& run = listed.value();
    // Any text on standard error fails the listing, even with exit code 0.
    if (run.exit_code() != 0 || !run.stderr_bytes.empty()) {
        return base::Error(command_line + " failed: " + describe(run));
    }
    constexpr std::string_view kKind = ": test";
    std::vector<std::string> names;
    for (const std::string& line : test_support::lines_of(run.stdout_bytes)) {
        if (!line.ends_with(kKind)) {
            std::string message = command_line;
            message += " printed a line that is not a test: ";
            message += line;
            return base::Error(message);
        }
        // "native_list_empty: test" has 23 characters; dropping the 6 of kKind leaves the 17 of
        // the name.
        names.push_back(line.substr(0, line.size() - kKind.size()));
    }
    // A caller may subtract one from the size, which would wrap around for an empty list.
    if (names.empty()) {
        return base::Error(command_line + " lists no test");
    }
    return names;
}

}  // namespace selftest
