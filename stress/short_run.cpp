/*
 * Plans the short children and judges their results. short_run turns a test and run index into a
 * label, a command and the result it must give, with no other input, so the same pair gives the
 * same plan again. mismatch then compares the end and both output streams with that plan and puts
 * the differences into one message.
 */
#include "stress/short_run.hpp"

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <string_view>

#include "test_support/helper_child_command.hpp"
#include "test_support/random_bytes.hpp"

namespace stress {
namespace {

using test_support::helper_child;

std::string complement(std::string bytes) {
    for (char& byte : bytes) {
        byte = static_cast<char>(~byte);
    }
    return bytes;
}

// What the child's "spew" mode writes to each stream.
std::string spew_pattern(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        // Byte 250 is 250 and byte 251 starts again at 0. Because 251 does not divide a power of
        // two, a lost block shows: without 4096 bytes, the values after the gap are off by 4096 %
        // 251 = 80.
        bytes[i] = static_cast<char>(i % 251);
    }
    return bytes;
}

std::string hex(char byte) {
    constexpr std::string_view kDigits = "0123456789abcdef";
    // Where char is signed, a byte such as 0xe7 is negative and would index outside the digits; as
    // unsigned it gives 14 and 7, "0xe7".
    const auto value = static_cast<unsigned char>(byte);
    return std::string("0x") + kDigits[value >> 4] + kDigits[value & 0xF];
}

// How `actual` differs from `expected` as bytes of one stream, or "".
std::string stream_difference(std::string_view stream, std::string_view expected,
                              std::string_view actual) {
    if (expected == actual) {
        return "";
    }
    // Only the shared length can be compared byte by byte. "abc" against "axc" stops at 1 and
    // names 0x62 and 0x78; "abc" against "ab" reaches 2, the common length, and is reported as
    // equal for the first 2.
    const std::size_t common = std::min(expected.size(), actual.size());
    std::size_t at = 0;
    while (at < common && expected[at] == actual[at]) {
        ++at;
    }
    if (at == common && expected.size() == actual.size()) {
        return "";
    }
    std::string text = std::string(stream) + ": expected " + std::to_string(expected.size()) +
                       " bytes, got " + std::to_string(actual.size());
    if (at < common) {
        text += ", first difference at byte " + std::to_string(at) + " (expected " +
                hex(expected[at]) + ", got " + hex(actual[at]) + ")";
    } else {
        text += ", equal for the first " + std::to_string(common);
    }
    return text;
}

// The kinds of short child, chosen in turn so that every test runs a mix.
enum class Kind {
    // The order fixes which run gets which kind, and count must stay last because it is the
    // divisor in short_run.
    mirror_small,
    mirror_large,
    mirror_no_input,
    exit_code,
    signal_death,
    output_ignoring_input,
    large_output,
    silent_failure,
    count
};

}  // namespace

std::string ExpectedEnd::describe() const {
    return (by_signal ? "signal: " : "exit status: ") + std::to_string(number);
}

ShortRun short_run(int test_index, int run_index) {
    // Distinct for each pair while a test has at most 1000 runs: run 2 of test 3 has seed 3002.
    const auto seed =
        static_cast<std::uint64_t>(test_index) * 1000 + static_cast<std::uint64_t>(run_index);
    const std::string tag = std::to_string(test_index) + "-" + std::to_string(run_index);
    // Run 2 of test 3 gives 17 % 8 = 1, mirror_large. Consecutive runs step through the eight
    // kinds, so the 14 runs of a test meet each kind at least once, and the factor 5 makes
    // neighbouring tests start at different ones.
    const auto kind =
        static_cast<Kind>((test_index * 5 + run_index) % static_cast<int>(Kind::count));
    switch (kind) {
        case Kind::mirror_small:
        case Kind::mirror_large: {
            // Large inputs exceed a pipe's buffer on all three streams at once.
            const std::size_t size = kind == Kind::mirror_small
                                         ? 1 + seed % 4096
                                         : std::size_t{96} * 1024 + seed % (std::size_t{64} * 1024);
            std::string input = test_support::random_bytes(size, seed);
            // Has to come before the command is built, which moves the input away.
            Expected expected{input, complement(input), ExpectedEnd::exits_with(0)};
            return {"mirror " + std::to_string(size) + " bytes",
                    helper_child({"mirror"}).stdin_bytes(std::move(input)), std::move(expected)};
        }
        case Kind::mirror_no_input:
            return {"mirror without input",
                    helper_child({"mirror"}),
                    {"", "", ExpectedEnd::exits_with(0)}};
        case Kind::exit_code: {
            constexpr int kCodes[] = {0, 1, 2, 42, 255};
            // Run 3 of test 0 has seed 3 and so exits with 42. The tag, here "0-3", differs
            // between runs, so output that reached the wrong run would be noticed.
            const int code = kCodes[seed % 5];
            return {"write-exit " + std::to_string(code),
                    helper_child({"write-exit", "out " + tag, "err " + tag, std::to_string(code)}),
                    {"out " + tag, "err " + tag, ExpectedEnd::exits_with(code)}};
        }
        case Kind::signal_death: {
            constexpr int kSignals[] = {SIGTERM, SIGKILL, SIGINT, SIGHUP, SIGUSR1};
            // The default action of these five signals ends the process, so no output and no exit
            // code is expected.
            const int signal = kSignals[seed % 5];
            return {"raise " + std::to_string(signal),
                    helper_child({"raise", std::to_string(signal)}).stdin_bytes("unread " + tag),
                    {"", "", ExpectedEnd::killed_by(signal)}};
        }
        case Kind::output_ignoring_input: {
            // The child never reads: writing its input must end in a refused
            // write, not a stall or a SIGPIPE of this process.
            const std::size_t size = std::size_t{8} * 1024 + seed % (std::size_t{56} * 1024);
            // The size lies between 8 KiB and one byte less than 64 KiB; run 5 of test 0 gets 8192
            // + 5 = 8197.
            std::string pattern = spew_pattern(size);
            return {"spew " + std::to_string(size) + " bytes, 128 KiB unread input",
                    helper_child({"spew", std::to_string(size), std::to_string(size)})
                        .stdin_bytes(test_support::random_bytes(std::size_t{128} * 1024, seed)),
                    {pattern, pattern, ExpectedEnd::exits_with(0)}};
        }
        case Kind::large_output: {
            // More than a pipe holds on each stream, all of standard output first.
            const std::size_t size = std::size_t{128} * 1024 + seed % (std::size_t{64} * 1024);
            std::string pattern = spew_pattern(size);
            return {"spew " + std::to_string(size) + " bytes",
                    helper_child({"spew", std::to_string(size), std::to_string(size)}),
                    {pattern, pattern, ExpectedEnd::exits_with(0)}};
        }
        // Leaves the switch for the return below it. The remainder never equals count, which is
        // listed just to complete the switch.
        case Kind::silent_failure:
        case Kind::count: break;
    }
    return {"write-exit silent 7",
            helper_child({"write-exit", "", "", "7"})
                .stdin_bytes(test_support::random_bytes(1024, seed)),
            {"", "", ExpectedEnd::exits_with(7)}};
}

std::optional<std::string> mismatch(const Expected& expected, const process::Output& actual) {
    std::string problems;
    const auto add = [&](const std::string& problem) {
        if (problem.empty()) {
            return;
        }
        if (!problems.empty()) {
            problems += "; ";
        }
        problems += problem;
    };
    // The way of ending is tested before the number, so an exit with code 15 does not pass for a
    // death by signal 15.
    const bool end_matches =
        expected.end.by_signal
            ? actual.status.signaled() && actual.status.signal() == expected.end.number
            : actual.status.exited() && actual.status.exit_code() == expected.end.number;
    if (!end_matches) {
        add("ended with " + actual.status.describe() + ", expected " + expected.end.describe());
    }
    // Added even when the end was wrong, so one failure shows the status and both streams
    // together.
    add(stream_difference("stdout", expected.stdout_bytes, actual.stdout_bytes));
    add(stream_difference("stderr", expected.stderr_bytes, actual.stderr_bytes));
    if (problems.empty()) {
        return std::nullopt;
    }
    return problems;
}

}  // namespace stress
