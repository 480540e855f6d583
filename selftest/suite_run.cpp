#include "selftest/suite_run.hpp"

#include <sstream>

#include "base/utf8.hpp"

namespace selftest {

process::Command clean_command(std::string_view program) {
    process::Command command{std::string(program)};
    for (const char* name :
         {"ROOK_FAULT", "ROOK_SESSION_ID", "NATIVE_ROOK_TEST_THREADS", "NATIVE_ROOK_NOCAPTURE"}) {
        command.env_remove(name);
    }
    return command;
}

std::string describe(const process::Output& run) {
    return "exit code " + std::to_string(run.exit_code()) + "\n--- stdout ---\n" +
           base::decode_utf8_lossy(run.stdout_bytes) + "\n--- stderr ---\n" +
           base::decode_utf8_lossy(run.stderr_bytes);
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

}  // namespace selftest
