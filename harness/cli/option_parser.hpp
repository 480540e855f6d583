// Turns the command-line arguments into Options, or into the error whose
// message tells the user what is wrong with them (printed after "error: ").
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "harness/cli/options.hpp"

namespace harness {

// Set to "1", this variable makes a run non-ordinary: only then is
// `-Z unstable-options` accepted, and only with it are the experimental
// options (--format json|junit, --report-time, --shuffle, --shuffle-seed,
// --fail-fast, --force-run-in-process, --exclude-should-panic, --timeline,
// --repeat, --partition and the others the option table marks) enabled.
inline constexpr std::string_view kUnstableVariable = "NATIVE_ROOK_UNSTABLE";

// Whether the variable above, as the environment holds it, allows the
// experimental options; a value other than "1" is an error that names it.
base::Result<bool> unstable_allowed_by(const std::optional<std::string>& value);

// `arguments` excludes the program path. Options take their argument as
// "--opt value" or "--opt=value" ("-Z value" or "-Zvalue" for short ones);
// short flags may be grouped ("-qh"); "--" ends the options. Errors come in
// the order of the arguments; the check that --ignored and --include-ignored
// exclude each other comes last.
//
// Experimental options are refused unless `unstable_allowed` (the variable
// above is set) and `-Z unstable-options` stands anywhere among the options.
// The refusal says what is missing to enable them: both steps, the variable
// beside a switch that is given, or the switch alone with `unstable_allowed`.
base::Result<Options> parse_options(std::span<const std::string> arguments,
                                    bool unstable_allowed = false);

}  // namespace harness
