// What a command runs with: the environment, the three standard streams, the
// caller's pid, and (located on first use) the tool's home and perch store.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

#include "rook/env.hpp"
#include "rook/home.hpp"
#include "rook/perch.hpp"

namespace rook {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

class Context {
public:
    Context(Env env, std::istream& in, std::ostream& out, std::ostream& err,
            std::int64_t caller_pid)
        : env_(std::move(env)), in_(in), out_(out), err_(err), caller_pid_(caller_pid) {}

    const Env& env() const noexcept { return env_; }
    std::ostream& out() noexcept { return out_; }
    std::ostream& err() noexcept { return err_; }
    std::int64_t caller_pid() const noexcept { return caller_pid_; }

    // Throws rook::Error when no home can be found.
    const Home& home();
    PerchStore store() { return PerchStore(home().rookery()); }

    // ROOK_SESSION_ID, when set and non-empty. Throws rook::Error when it
    // could not stand on a line of output or in a record (see text_problem).
    std::optional<std::string> session_id() const;

    // The whole of standard input, byte for byte. Throws rook::Error, also
    // when memory runs out for it.
    std::string read_body();

    // The caller's own perch id (see identity.hpp). On failure throws
    // rook::Error whose message starts with the resolution error and ends
    // with `hint`, a line telling how to pass the id.
    std::string own_id(const std::optional<std::string>& explicit_id, std::string_view hint);

    void warn(std::string_view text);

private:
    Env env_;
    std::istream& in_;
    std::ostream& out_;
    std::ostream& err_;
    std::int64_t caller_pid_;
    std::optional<Home> home_;
};

}  // namespace rook
