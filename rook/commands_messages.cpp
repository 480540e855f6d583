#include <ostream>

#include "rook/args.hpp"
#include "rook/commands.hpp"
#include "rook/error.hpp"
#include "rook/ids.hpp"
#include "rook/inbox_watch.hpp"
#include "rook/spool.hpp"

namespace rook::commands {

namespace {

// The perch `to`; nothing, after NO_PERCH:<to>, when there is none.
std::optional<PerchFolder> recipient(Context& ctx, const std::string& to) {
    std::optional<PerchFolder> perch = ctx.store().find(to);
    if (!perch) {
        ctx.err() << "NO_PERCH:" << to << '\n';
    }
    return perch;
}

// Stores `message`; false, after NO_PERCH:<to>, when a stop removed the perch
// while the message was on its way.
bool store_in(Context& ctx, const PerchFolder& perch, const Message& message) {
    if (Spool(perch).store(message)) {
        return true;
    }
    ctx.err() << "NO_PERCH:" << perch.id() << '\n';
    return false;
}

// deliver and send differ only in the option they take and the hint they give.
int store_message(Context& ctx, Args args, bool allow_deferred, std::string_view hint) {
    ParsedArgs parsed =
        allow_deferred ? parse_args(args, {"--deferred"}, 1, 2) : parse_args(args, {}, 1, 2);
    const std::string& to = parsed.positional[0];
    require_valid_id(to, "recipient");
    if (parsed.at(1)) {
        require_valid_id(*parsed.at(1), "sender");
    }

    // The sender is settled first: a caller who cannot be identified is told
    // so whether or not the recipient exists.
    std::string from = ctx.own_id(parsed.at(1), hint);
    std::optional<PerchFolder> perch = recipient(ctx, to);
    if (!perch ||
        !store_in(ctx, *perch, Message{from, parsed.has("--deferred"), ctx.read_body()})) {
        return kExitFailure;
    }
    ctx.err() << "SENT:" << to << '\n';
    return kExitOk;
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
    if (parsed.at(1)) {
        require_valid_id(*parsed.at(1), "own");
    }

    std::string own = ctx.own_id(parsed.at(1), "name yourself: rook reply <to> <your id>");
    std::optional<PerchFolder> own_perch = ctx.store().find(own);
    if (!own_perch || !Spool(*own_perch).last_message_from(to)) {
        ctx.err() << "NO_MESSAGES:" << own << '\n';
        return kExitFailure;
    }
    std::optional<PerchFolder> perch = recipient(ctx, to);
    if (!perch || !store_in(ctx, *perch, Message{own, false, ctx.read_body()})) {
        return kExitFailure;
    }
    ctx.err() << "REPLIED:" << to << '\n';
    return kExitOk;
}

int poll(Context& ctx, Args args) {
    ParsedArgs parsed = parse_args(args, {"--setup"}, 1, 1);
    const std::string& id = parsed.positional[0];
    require_valid_id(id, "perch");
    const bool setup = parsed.has("--setup");
    std::optional<std::string> session = setup ? ctx.session_id() : std::nullopt;
    // The watch is made before anything else and placed before the perch
    // becomes one: a poller that cannot watch its inbox leaves no perch.
    InboxWatch watch;
    PerchStore store = ctx.store();
    bool created = false;
    std::optional<PerchFolder> perch =
        setup ? std::optional<PerchFolder>(store.make_folder(id, created)) : store.find(id);
    if (!perch) {
        ctx.err() << "NO_PERCH:" << id << '\n';
        return kExitFailure;
    }
    try {
        watch.watch(perch->dir().path(), perch->dir().path_of("inbox"));
    } catch (const Error&) {
        if (created) {
            store.discard(*perch);
        }
        throw;
    }
    if (setup) {
        if (!perch->is_perch()) {
            PerchStore::write_record(*perch,
                                     new_perch_info(id, ctx.caller_pid(), session.value_or("")));
        }
        PerchStore::mark_ready(*perch);
    }

    // The watch comes first and the scan second: a message that lands between
    // the two is seen by the scan, one that lands later by the watch.
    Spool spool(*perch);
    bool announced = false;
    while (!watch.gone()) {
        if (std::optional<HandOver> hand_over = spool.take_if_awake()) {
            std::string text;
            for (const auto& spooled : hand_over->messages()) {
                text += format_for_poller(spooled.message);
            }
            ctx.out().write(text.data(), static_cast<std::streamsize>(text.size()));
            ctx.out().flush();
            if (!ctx.out()) {
                throw Error("cannot write the messages to standard output; they stay in the inbox");
            }
            hand_over->commit();
            return kExitOk;
        }
        if (!announced) {
            // One line only: a poller's standard error may be a pipe nobody reads.
            ctx.err() << "WAITING:" << id << '\n';
            announced = true;
        }
        watch.wait_for_change();
    }
    ctx.err() << "poll: the perch '" << id << "' was removed; stopped waiting\n";
    return kExitFailure;
}

}  // namespace rook::commands
