// The opt-in bound on every run of the tool under test, set in the
// environment. Without it a run ends only when the tool does.
#pragma once

#include <chrono>
#include <optional>
#include <string_view>

#include "base/result.hpp"

namespace harness {

inline constexpr std::string_view kToolTimeoutVariable = "NATIVE_ROOK_TOOL_TIMEOUT";

using ToolTimeout = std::optional<std::chrono::nanoseconds>;

// Unset or empty: no limit. Otherwise a positive decimal number of seconds,
// fractions allowed ("3", "0.5", ".25"), no sign, exponent or spaces, at most
// 1e9; anything else is an error whose message says so.
base::Result<ToolTimeout> parse_tool_timeout(std::optional<std::string_view> value);

// The limit that this process's environment sets; no limit when the value is
// not valid (the harness refuses such a run before any test).
ToolTimeout tool_timeout_from_environment();

}  // namespace harness
