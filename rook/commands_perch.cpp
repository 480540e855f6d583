/*
 * Implements the commands that create, stop, list and re-mark perches. Each parses its arguments
 * first and checks an id given on the command line before acting on it. Status markers go to
 * standard error and the listing to standard output, so a script can read the latter alone.
 * Expected outcomes come back as an exit code, while other failures leave as exceptions.
 */
#include <ostream>

#include "rook/args.hpp"
#include "rook/commands.hpp"
#include "rook/error.hpp"
#include "rook/ids.hpp"

namespace rook::commands {

int setup(Context& ctx, Args args) {
    ParsedArgs parsed = parse_args(args, {}, 1, 1);
    const std::string& id = parsed.positional[0];
    require_valid_id(id, "perch");
    ctx.store().create(new_perch_info(id, ctx.caller_pid(), ctx.session_id().value_or("")));
    ctx.err() << "READY:" << id << '\n';
    return kExitOk;
}

int stop(Context& ctx, Args args) {
    using Result = PerchStore::Removal::Result;
    ParsedArgs parsed = parse_args(args, {"--all"}, 0, 1);
    PerchStore store = ctx.store();
    if (parsed.has("--all")) {
        if (!parsed.positional.empty()) {
            throw UsageError("give either an id or --all");
        }
        for (const auto& name : store.names()) {
            // This check precedes the removal because the lines below print the name raw. A folder
            // whose name is no id is left alone, and the loop goes on to the next one.
            if (auto problem = id_problem(name)) {
                ctx.warn("kept '" + printable(name) + "': its name is no perch id (" + *problem +
                         ")");
                continue;
            }
            PerchStore::Removal removal = store.remove(name);
            // A result that is neither removed nor kept prints nothing, and a kept perch does not
            // change the exit code.
            if (removal.result == Result::removed) {
                ctx.err() << "STOPPED:" << name << '\n';
            }
            if (removal.result == Result::kept) {
                ctx.warn("kept '" + name + "': " + removal.why_kept);
            }
        }
        ctx.err() << "STOPPED:all\n";
        return kExitOk;
    }
    if (parsed.positional.empty()) {
        throw UsageError("give an id or --all");
    }
    const std::string& id = parsed.positional[0];
    require_valid_id(id, "perch");
    // Stopping a perch that is not there leaves the same state behind: no perch.
    PerchStore::Removal removal = store.remove(id);
    // With a single id a kept folder is an error, whereas --all only warns about it.
    if (removal.result == Result::kept) {
        throw Error("kept " + store.dir(id).string() + ": " + removal.why_kept +
                    "; only perches are removed");
    }
    ctx.err() << "STOPPED:" << id << '\n';
    return kExitOk;
}

int list(Context& ctx, Args args) {
    parse_args(args, {}, 0, 0);
    std::vector<PerchEntry> perches = ctx.store().entries();
    if (perches.empty()) {
        ctx.err() << "No rooks.\n";
        return kExitOk;
    }
    for (const auto& perch : perches) {
        // A perch without a readable record is still listed, with a fixed text in place of its
        // state.
        ctx.out() << perch.id << '\t' << (perch.has_info ? perch.info.state : "unreadable record");
        if (perch.has_info && !perch.info.session_id.empty()) {
            ctx.out() << "\tsession " << perch.info.session_id;
        }
        ctx.out() << '\n';
    }
    return kExitOk;
}

int reboot(Context& ctx, Args args) {
    ParsedArgs parsed = parse_args(args, {}, 0, 1);
    if (parsed.at(0)) {
        require_valid_id(*parsed.at(0), "perch");
    }
    std::string id = ctx.own_id(parsed.at(0), "name the perch: rook reboot <your id>");
    std::optional<PerchFolder> perch = ctx.store().find(id);
    try {
        if (perch) {
            PerchStore::mark_ready(*perch);
        }
    } catch (const Error&) {
        // The perch is set here, since only mark_ready can throw in this block. If its folder is
        // still in place the failure is real; otherwise it is reported as NO_PERCH.
        if (perch->in_place()) {
            throw;
        }
        perch.reset();  // stopped meanwhile
    }
    if (!perch) {
        ctx.err() << "NO_PERCH:" << id << '\n';
        return kExitFailure;
    }
    ctx.err() << "REBOOTED:" << id << '\n';
    return kExitOk;
}

}  // namespace rook::commands
