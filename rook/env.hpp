// A snapshot of environment variables, so that every module reads the
// environment through one value that tests can build by hand.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace rook {

class Env {
public:
    Env() = default;
    explicit Env(std::map<std::string, std::string, std::less<>> vars) : vars_(std::move(vars)) {}

    // The variables of this process (from `environ`).
    static Env from_process();

    // The value of `name`, or nothing when it is unset.
    std::optional<std::string> get(std::string_view name) const;
    // The value of `name`, or nothing when it is unset or empty.
    std::optional<std::string> get_non_empty(std::string_view name) const;

private:
    std::map<std::string, std::string, std::less<>> vars_;
};

}  // namespace rook
