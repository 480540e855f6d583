// The pieces of text that both report forms share.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "harness/core/outcome.hpp"
#include "harness/core/run_listener.hpp"

namespace harness {

enum class Color { green, red, yellow };

// `text` wrapped in the ANSI colour when `on`, else unchanged.
std::string paint(std::string_view text, Color color, bool on);

// "ok", "FAILED", "ignored" or "ignored, <reason>", coloured when `color`.
std::string result_word(const TestOutcome& outcome, bool color);

// The line that ends a kept test's block in the failures section:
// "kept: DIR/<test>\n", or "not kept: <why>\n", with every byte that is not
// printable text shown as \xHH and a backslash as \\.
std::string kept_line(const KeptFolder& kept);

// "\nrunning 1 test\n", "\nrunning 3 tests\n".
std::string running_line(std::size_t selected);
// With a shuffle seed in the third place: "\nrunning 3 tests (shuffle seed: 42)\n".
std::string running_line(std::size_t selected, std::optional<std::uint64_t> shuffle_seed);
// With --repeat the count of repetitions follows the tests, and then how many
// runs may be in flight at once:
// "\nrunning 3 tests 50 times, at most 32 at once (shuffle seed: 42)\n".
std::string running_line(std::size_t selected, std::optional<std::uint64_t> shuffle_seed,
                         std::optional<std::size_t> repetitions, std::size_t in_flight);

// The running line of a run that takes one shard, which it names after the
// seed, if any: "\nrunning 8 tests (shard 2 of 3)\n". With --repeat the shard
// holds runs, so it counts them and the tests they belong to:
// "\nrunning 110 runs of 22 tests (shard 2 of 4)\n".
std::string shard_running_line(const RunStart& start);

// A test's wall time as the pretty form shows it with --report-time: " <0.123s>".
std::string time_note(RunClock::duration elapsed);

std::string long_running_line(std::string_view name, std::chrono::seconds running_for);

// The successes section (when `show_output`) and the failures section (when a
// test failed), each with the captured output of its tests in finishing order
// and then their names sorted (by name, then by repetition).
std::string closing_sections(const RunSummary& summary, bool show_output);

// "\ntest result: ok. 3 passed; ...; finished in 0.12s\n\n". Tests that
// never started count as ignored.
std::string summary_text(const RunSummary& summary, bool color);

// After the summary of a run with repetitions: one line per test that failed
// at least once, in name order, then an empty line; nothing when no run
// failed or the run has no repetitions.
// "native_deliver: 7 of 50 runs failed (first: repetition 3)\n\n"
std::string tally_text(const RunSummary& summary);

// The summary of a run cut short: "\ntest result: interrupted. ..."; the tests
// that were still running count as failed.
std::string interrupted_summary_text(const RunSummary& so_far, std::size_t running);

}  // namespace harness
