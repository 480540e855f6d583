/*
 * Gives commands their surroundings: the home, the session id, the message body and the caller's
 * own perch id. The home is located once and kept, and own_id ties the parts together by gathering
 * what identity resolution needs, printing its warnings and turning a failure into an Error.
 */
#include "rook/context.hpp"

#include <istream>
#include <iterator>
#include <new>
#include <ostream>

#include "rook/error.hpp"
#include "rook/host.hpp"
#include "rook/identity.hpp"
#include "rook/ids.hpp"

namespace rook {

const Home& Context::home() {
    // Once set, home_ is not replaced, so the returned reference stays valid as long as the
    // context does.
    if (!home_) {
        home_ = locate_home(env_);
    }
    return *home_;
}

std::optional<std::string> Context::session_id() const {
    std::optional<std::string> session = env_.get_non_empty("ROOK_SESSION_ID");
    if (session) {
        if (auto problem = text_problem(*session)) {
            throw Error("ROOK_SESSION_ID '" + printable(*session) + "' is unsafe: it " + *problem +
                        "; set it to printable UTF-8 text, or unset it");
        }
    }
    return session;
}

std::string Context::read_body() {
    try {
        std::string body{std::istreambuf_iterator<char>(in_), std::istreambuf_iterator<char>()};
        if (in_.bad()) {
            throw Error("cannot read the message from standard input");
        }
        return body;
    } catch (const std::bad_alloc&) {
        throw Error("out of memory: the message on standard input does not fit in memory");
    }
}

std::string Context::own_id(const std::optional<std::string>& explicit_id, std::string_view hint) {
    // ROOK_SESSION_ID is consulted only when the command line gives no id.
    IdentityQuery query{explicit_id, explicit_id ? std::nullopt : session_id()};
    std::vector<PerchEntry> perches;
    const Home* found_home = nullptr;
    // Only a session lookup reads the home; the other paths decide without it.
    if (!explicit_id && query.session_id) {
        found_home = &home();
        perches = store().entries();
    }
    // The live agent ids are passed as a callback, so they are read only if the resolution asks
    // for them.
    Resolution resolution = resolve_own_id(query, perches, [found_home] {
        return found_home ? read_live_agent_ids(found_home->host_dir) : std::vector<std::string>{};
    });
    // Warnings come out before the failure check, so they are seen even when no id was found.
    for (const auto& warning : resolution.warnings) {
        warn(warning);
    }
    if (!resolution.id) {
        throw Error(std::string(kResolutionErrorText) + ": " + resolution.failure +
                    ".\nhint: " + std::string(hint));
    }
    return *resolution.id;
}

void Context::warn(std::string_view text) { err_ << "warning: " << text << '\n'; }

}  // namespace rook
