/*
 * Copies the process environment into a map and answers lookups from that copy, so later changes
 * to the environment do not show.
 */
#include "rook/env.hpp"

#include <unistd.h>  // environ

namespace rook {

Env Env::from_process() {
    std::map<std::string, std::string, std::less<>> vars;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        std::string_view text(*entry);
        // The first '=' splits the entry: "A=b=c" gives the name A and the value "b=c".
        auto eq = text.find('=');
        if (eq == std::string_view::npos) {
            continue;
        }
        // If a name occurs twice, emplace keeps the first value.
        vars.emplace(std::string(text.substr(0, eq)), std::string(text.substr(eq + 1)));
    }
    return Env(std::move(vars));
}

std::optional<std::string> Env::get(std::string_view name) const {
    auto it = vars_.find(name);
    if (it == vars_.end()) {
        return std::nullopt;
    }
    return it->second;
}

std::optional<std::string> Env::get_non_empty(std::string_view name) const {
    auto value = get(name);
    if (value && value->empty()) {
        return std::nullopt;
    }
    return value;
}

}  // namespace rook
