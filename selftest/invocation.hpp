// One call of the fault tool and the shape of a fault, shared by the tables of
// faults that the fault tool chooses from.
#pragma once

#include <algorithm>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace selftest {

// The arguments of one call, with the views the faults need.
struct Invocation {
    std::vector<std::string> args;

    std::string_view command() const { return args.empty() ? std::string_view() : args.front(); }

    // The arguments after the command that are not options ("--x").
    std::vector<std::string> positionals() const {
        std::vector<std::string> found;
        for (std::size_t i = 1; i < args.size(); ++i) {
            if (!args[i].starts_with("--")) {
                found.push_back(args[i]);
            }
        }
        return found;
    }

    bool has(std::string_view option) const {
        return std::find(args.begin(), args.end(), option) != args.end();
    }

    bool is(std::string_view name, std::size_t positional_count) const {
        return command() == name && positionals().size() == positional_count;
    }

    std::string positional(std::size_t index) const {
        const auto found = positionals();
        return index < found.size() ? found[index] : std::string();
    }

    // The same arguments without `option`.
    std::vector<std::string> without(std::string_view option) const {
        std::vector<std::string> kept;
        std::copy_if(args.begin(), args.end(), std::back_inserter(kept),
                     [&](const std::string& arg) { return arg != option; });
        return kept;
    }
};

struct Fault {
    std::string_view name;
    bool (*concerns)(const Invocation&);
    int (*misbehave)(const Invocation&);  // returns the exit code
};

}  // namespace selftest
