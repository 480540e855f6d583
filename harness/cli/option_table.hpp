// The options the harness knows, one row each, in the order the help lists
// them: the row holds the option's names, its help and how it applies itself
// to the Options being parsed. The parser and the help text both walk this
// one table; adding an option is a row here (and a field in Options when it
// sets a new one).
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "harness/cli/options.hpp"

namespace harness {

// The value of -Z that enables the experimental options.
inline constexpr std::string_view kUnstableFlag = "unstable-options";

// The Options as they are being parsed, with what is settled only once every
// option is read.
struct ParsedOptions {
    Options options;
    bool quiet = false;  // -q: the terse form, whatever --format says
};

// One use of an option, as its row's apply reads it.
struct OptionUse {
    std::string_view option;   // the row's long name, as its messages name it
    const std::string& value;  // "" for an option that takes none
    // Whether this run enables the experimental options (and their values).
    bool experimental_enabled = false;
};

// What a row's apply made of a use it did not reject with an error.
enum class Applied {
    done,
    refused,  // an experimental use in this run: the parser refuses it by name
};

using ApplyOption = base::Result<Applied> (*)(ParsedOptions& parsed, const OptionUse& use);

// The help of an option whose text is made when the help is (from the
// report forms, say): the argument hint and the text.
struct OptionHelp {
    std::string argument;
    std::string text;
};

using OptionHelpOf = OptionHelp (*)(bool experimental_enabled);

struct OptionDef {
    std::string_view long_name = {};  // without dashes; empty when there is none
    char short_name = '\0';           // '\0' when there is none
    // A hidden second name: the long name of the row it spells; the two
    // count as one option, and the help lists only that one.
    std::string_view alias_of = {};
    std::string_view argument = {};  // hint for the help, e.g. "PATH"; empty: no argument
    std::string_view help = {};
    OptionHelpOf help_of = nullptr;  // when set, the argument hint and help come from it
    // Refused in an ordinary run; the help lists it only where it is enabled.
    bool experimental = false;
    bool repeatable = false;  // may be given more than once
    // The switch that, given with "unstable-options", enables the experimental options.
    bool enables_experimental = false;
    // Not empty for an experimental option that is never supported: why not,
    // said to a run that could enable experimental options.
    std::string_view unsupported_because = {};
    ApplyOption apply = nullptr;  // none for an option that is never supported

    bool takes_argument() const { return !argument.empty() || help_of != nullptr; }
    // The name "given more than once" is judged by: an alias counts as its row.
    std::string_view identity() const;
};

std::span<const OptionDef> option_table();

}  // namespace harness
