// Splitting a command's arguments into positionals and "--" options.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace rook {

struct ParsedArgs {
    std::vector<std::string> positional;
    std::set<std::string, std::less<>> options;

    bool has(std::string_view option) const { return options.contains(option); }
    // The positional at `index`, or nothing when there are fewer.
    std::optional<std::string> at(std::size_t index) const;
};

// Arguments that begin with "--" are options and must be among `known_options`;
// all others are positionals, of which there must be between `min_positional`
// and `max_positional`. Throws rook::UsageError otherwise.
ParsedArgs parse_args(std::span<const std::string> args,
                      std::initializer_list<std::string_view> known_options,
                      std::size_t min_positional, std::size_t max_positional);

}  // namespace rook
