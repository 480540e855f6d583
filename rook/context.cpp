#include "rook/context.hpp"

#include <istream>
#include <iterator>
#include <ostream>

#include "rook/error.hpp"
#include "rook/host.hpp"
#include "rook/identity.hpp"

namespace rook {

const Home& Context::home() {
    if (!home_) home_ = locate_home(env_);
    return *home_;
}

std::string Context::read_body() {
    std::string body{std::istreambuf_iterator<char>(in_), std::istreambuf_iterator<char>()};
    if (in_.bad()) throw Error("cannot read the message from standard input");
    return body;
}

std::string Context::own_id(const std::optional<std::string>& explicit_id, std::string_view hint) {
    IdentityQuery query{explicit_id, session_id()};
    std::vector<PerchEntry> perches;
    const Home* found_home = nullptr;
    // Only a session lookup reads the home; the other paths decide without it.
    if (!explicit_id && query.session_id) {
        found_home = &home();
        perches = store().entries();
    }
    Resolution resolution = resolve_own_id(query, perches, [found_home] {
        return found_home ? read_live_agent_ids(found_home->host_dir) : std::vector<std::string>{};
    });
    for (const auto& warning : resolution.warnings) warn(warning);
    if (!resolution.id) {
        throw Error(std::string(resolution_error_text) + ": " + resolution.failure +
                    ".\nhint: " + std::string(hint));
    }
    return *resolution.id;
}

void Context::warn(std::string_view text) { err_ << "warning: " << text << '\n'; }

}  // namespace rook
