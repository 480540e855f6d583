#include <ostream>

#include "rook/args.hpp"
#include "rook/commands.hpp"
#include "rook/error.hpp"
#include "rook/ids.hpp"
#include "rook/inbox_watch.hpp"
#include "rook/spool.hpp"

namespace rook::commands {

namespace {

// deliver and send differ only in the option they take and the hint they give.
int store_message(Context& ctx, Args args, bool allow_deferred, std::string_view hint) {
    ParsedArgs parsed =
        allow_deferred ? parse_args(args, {"--deferred"}, 1, 2) : parse_args(args, {}, 1, 2);
    const std::string& to = parsed.positional[0];
    require_valid_id(to, "recipient");
    if (parsed.at(1)) require_valid_id(*parsed.at(1), "sender");

    // The sender is settled first: a caller who cannot be identified is told
    // so whether or not the recipient exists.
    std::string from = ctx.own_id(parsed.at(1), hint);
    PerchStore store = ctx.store();
    if (!store.exists(to)) {
        ctx.err() << "NO_PERCH:" << to << '\n';
        return exit_failure;
    }
    Message message{from, parsed.has("--deferred"), ctx.read_body()};
    Spool(store.dir(to)).store(message);
    ctx.err() << "SENT:" << to << '\n';
    return exit_ok;
}

}  // namespace

int deliver(Context& ctx, Args args) {
    return store_message(
        ctx, args, false,
        "name the sender: rook deliver <to> <from>, or use rook send <to> <your id>");
}

int send(Context& ctx, Args args) {
    return store_message(ctx, args, true, "name the sender: rook send <to> <your id> [--deferred]");
}

int reply(Context& ctx, Args args) {
    ParsedArgs parsed = parse_args(args, {}, 1, 2);
    const std::string& to = parsed.positional[0];
    require_valid_id(to, "recipient");
    if (parsed.at(1)) require_valid_id(*parsed.at(1), "own");

    std::string own = ctx.own_id(parsed.at(1), "name yourself: rook reply <to> <your id>");
    PerchStore store = ctx.store();
    if (!Spool(store.dir(own)).last_message_from(to)) {
        ctx.err() << "NO_MESSAGES:" << own << '\n';
        return exit_failure;
    }
    if (!store.exists(to)) {
        ctx.err() << "NO_PERCH:" << to << '\n';
        return exit_failure;
    }
    Spool(store.dir(to)).store(Message{own, false, ctx.read_body()});
    ctx.err() << "REPLIED:" << to << '\n';
    return exit_ok;
}

int poll(Context& ctx, Args args) {
    ParsedArgs parsed = parse_args(args, {"--setup"}, 1, 1);
    const std::string& id = parsed.positional[0];
    require_valid_id(id, "perch");
    PerchStore store = ctx.store();
    if (!store.exists(id)) {
        if (!parsed.has("--setup")) {
            ctx.err() << "NO_PERCH:" << id << '\n';
            return exit_failure;
        }
        store.create(new_perch_info(id, ctx.caller_pid(), ctx.session_id().value_or("")));
    } else if (parsed.has("--setup")) {
        store.mark_ready(id);
    }

    // The watch comes first and the scan second: a message that lands between
    // the two is seen by the scan, one that lands later by the watch.
    Spool spool(store.dir(id));
    InboxWatch watch(spool.perch_dir(), spool.inbox());
    bool announced = false;
    while (!watch.gone()) {
        if (std::optional<ClaimedBatch> batch = spool.claim_if_awake()) {
            std::string text;
            for (const auto& spooled : batch->messages())
                text += format_for_poller(spooled.message);
            ctx.out().write(text.data(), static_cast<std::streamsize>(text.size()));
            ctx.out().flush();
            if (!ctx.out()) {
                batch->give_back();
                throw Error(
                    "cannot write the messages to standard output; they are back in the inbox");
            }
            batch->commit();
            return exit_ok;
        }
        if (!announced) {
            // One line only: a poller's standard error may be a pipe nobody reads.
            ctx.err() << "WAITING:" << id << '\n';
            announced = true;
        }
        watch.wait_for_change();
    }
    ctx.err() << "poll: the perch '" << id << "' was removed; stopped waiting\n";
    return exit_failure;
}

}  // namespace rook::commands
