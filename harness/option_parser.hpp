// Turns the command-line arguments into Options, or into the message that
// tells the user what is wrong with them.
#pragma once

#include <span>
#include <string>
#include <variant>

#include "harness/options.hpp"

namespace harness {

struct OptionError {
    std::string message;  // printed after "error: "
};

// `arguments` excludes the program path. Options take their argument as
// "--opt value" or "--opt=value" ("-Z value" or "-Zvalue" for short ones);
// short flags may be grouped ("-qh"); "--" ends the options. Errors come in
// the order of the arguments; the check that --ignored and --include-ignored
// exclude each other comes last. Experimental options are refused here.
std::variant<Options, OptionError> parse_options(std::span<const std::string> arguments);

}  // namespace harness
