#include "rook/args.hpp"

#include <algorithm>

#include "rook/error.hpp"

namespace rook {

std::optional<std::string> ParsedArgs::at(std::size_t index) const {
    if (index >= positional.size()) {
        return std::nullopt;
    }
    return positional[index];
}

ParsedArgs parse_args(std::span<const std::string> args,
                      std::initializer_list<std::string_view> known_options,
                      std::size_t min_positional, std::size_t max_positional) {
    ParsedArgs parsed;
    for (const auto& arg : args) {
        if (arg.rfind("--", 0) == 0) {
            if (std::find(known_options.begin(), known_options.end(), arg) == known_options.end()) {
                throw UsageError("unknown option '" + arg + "'");
            }
            parsed.options.insert(arg);
        } else {
            parsed.positional.push_back(arg);
        }
    }
    if (parsed.positional.size() < min_positional) {
        throw UsageError("too few arguments");
    }
    if (parsed.positional.size() > max_positional) {
        throw UsageError("too many arguments");
    }
    return parsed;
}

}  // namespace rook
