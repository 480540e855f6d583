/*
 * Lists the perches a session could resume and removes those a finished session left behind. Both
 * commands walk the store's entries and warn about a perch whose record cannot be read, then pass
 * over it. Removal needs two proofs from the record: the session id matches, and the recorded
 * process no longer exists.
 */
#include <signal.h>

#include <cerrno>
#include <ostream>

#include "rook/args.hpp"
#include "rook/commands.hpp"
#include "rook/ids.hpp"

namespace rook::commands {

namespace {

// True only when the system says no such process exists. A pid that cannot
// name one process (0 or less) proves nothing, and EPERM means it is alive.
bool process_is_gone(std::int64_t pid) {
    // The upper bound guards the cast below: with a 32-bit pid_t, 4294967297 would turn into 1 and
    // ask about the wrong process.
    if (pid <= 0 || pid > static_cast<std::int64_t>(INT32_MAX)) {
        return false;
    }
    // Signal 0 delivers nothing; kill only checks whether the process could be signalled.
    return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

}  // namespace

int session_resume(Context& ctx, Args args) {
    parse_args(args, {}, 0, 0);
    std::optional<std::string> session = ctx.session_id();
    std::size_t named = 0;
    for (const auto& perch : ctx.store().entries()) {
        if (!perch.has_info) {
            ctx.warn("skipped perch '" + perch.id + "': " + perch.info_error);
            continue;
        }
        // Workers are skipped before the count, so a store holding only workers reports that there
        // is nothing to resume.
        if (is_worker(perch.id, perch.info.state)) {
            continue;
        }
        ctx.out() << perch.id << '\t' << perch.info.state << "\tsession "
                  << (perch.info.session_id.empty() ? "(none)" : perch.info.session_id);
        if (session && perch.info.session_id == *session) {
            ctx.out() << "\t(this session)";
        }
        ctx.out() << '\n';
        ++named;
    }
    if (named == 0) {
        ctx.err() << "No perches to resume.\n";
    }
    return kExitOk;
}

int cleanup_session(Context& ctx, Args args) {
    parse_args(args, {}, 0, 0);
    std::optional<std::string> session = ctx.session_id();
    if (!session) {
        ctx.err() << "ROOK_SESSION_ID is not set: no session to clean up, nothing removed.\n";
        return kExitOk;
    }
    PerchStore store = ctx.store();
    std::size_t removed = 0;
    for (const auto& perch : store.entries()) {
        if (!perch.has_info) {
            ctx.warn("kept perch '" + perch.id + "': " + perch.info_error);
            continue;
        }
        if (perch.info.session_id != *session || !process_is_gone(perch.info.pid)) {
            continue;
        }
        // Only a removal made by this call is counted, so the CLEANED number matches the REMOVED
        // lines.
        if (store.remove(perch.id).result == PerchStore::Removal::Result::removed) {
            ctx.err() << "REMOVED:" << perch.id << '\n';
            ++removed;
        }
    }
    ctx.err() << "CLEANED:" << removed << '\n';
    return kExitOk;
}

}  // namespace rook::commands
