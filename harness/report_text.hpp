// The pieces of text that both report forms share.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "harness/outcome.hpp"

namespace harness {

enum class Color { green, red, yellow };

// `text` wrapped in the ANSI colour when `on`, else unchanged.
std::string paint(std::string_view text, Color color, bool on);

// "ok", "FAILED", "ignored" or "ignored, <reason>", coloured when `color`.
std::string result_word(const TestOutcome& outcome, bool color);

// "\nrunning 1 test\n", "\nrunning 3 tests\n".
std::string running_line(std::size_t selected);

std::string long_running_line(std::string_view name, std::chrono::seconds running_for);

// The successes section (when `show_output`) and the failures section (when a
// test failed), each with the captured output of its tests in finishing order
// and then their names sorted.
std::string closing_sections(const RunSummary& summary, bool show_output);

// "\ntest result: ok. 3 passed; ...; finished in 0.12s\n\n".
std::string summary_text(const RunSummary& summary, bool color);

}  // namespace harness
