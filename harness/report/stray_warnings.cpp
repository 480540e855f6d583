#include "harness/report/stray_warnings.hpp"

#include <string>
#include <string_view>

namespace harness {
namespace {

// A command line read from /proc may hold any byte: control bytes are shown
// as \xNN, so that none of them reaches the terminal as it is.
std::string visible(std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string shown;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f) {
            shown += "\\x";
            shown += kHex[byte >> 4];
            shown += kHex[byte & 0xf];
        } else {
            shown += c;
        }
    }
    return shown;
}

}  // namespace

void StrayWarnings::test_finished(const FinishedTest& finished) {
    std::string lines;
    const auto warn_of = [&](const TestOutcome& outcome) {
        for (const LeftProcess& left : outcome.left_running) {
            lines +=
                visible("warning: " + finished.name() + ": " + left.run_text() +
                        " left a process running (" + left.process_text() + "); it was ended") +
                "\n";
        }
    };
    // Each attempt of a retried test, in the order they ran.
    for (const FailedAttempt& attempt : finished.failed_attempts) {
        warn_of(attempt.outcome);
    }
    warn_of(finished.outcome);
    if (!lines.empty()) {
        sink_.write(ConsoleStream::err, lines);
    }
}

}  // namespace harness
