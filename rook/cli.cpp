#include "rook/cli.hpp"

#include <array>
#include <new>
#include <ostream>

#include "rook/commands.hpp"
#include "rook/error.hpp"

namespace rook {

namespace {

constexpr std::array<CommandDef, 13> kTable{{
    {"setup", "<id>",
     "Creates the perch <id> (again: re-readies it, keeping its inbox). Reports READY:<id>.",
     commands::setup},
    {"stop", "<id> | --all",
     "Removes the perch <id>, or every perch with --all. Reports STOPPED:<id> (also when <id>\n"
     "had no perch) or STOPPED:all. A poller waiting on a removed perch exits with 1. Only\n"
     "perches are removed: an entry of the rookery that is a symbolic link, or a folder with\n"
     "neither a readable record nor a ready file, is kept; stop --all names each on standard\n"
     "error, stop <id> fails with exit 1.",
     commands::stop},
    {"list", "",
     "Prints one line per perch on standard output: id, state and session. With no perches\n"
     "prints nothing there and reports \"No rooks.\".",
     commands::list},
    {"deliver", "<to> [<from>]",
     "Stores standard input, byte for byte, as a message for <to> from <from> (your own id\n"
     "when left out). Reports SENT:<to>; NO_PERCH:<to> and exit 1 when <to> has no perch.",
     commands::deliver},
    {"send", "<to> [<from>] [--deferred]",
     "As deliver. With --deferred the message waits without waking a poller; the next\n"
     "normal message wakes it and both are handed over.",
     commands::send},
    {"reply", "<to> [<own id>]",
     "Answers the last message <own id> received from <to>, with standard input as the\n"
     "body. Reports REPLIED:<to>; NO_MESSAGES:<own id> and exit 1 when <to> never wrote to\n"
     "<own id>; NO_PERCH:<to> and exit 1 when <to> has no perch.",
     commands::reply},
    {"poll", "<id> [--setup]",
     "Waits until the inbox of <id> holds a message that is not deferred, then prints every\n"
     "waiting message in arrival order (each body, then a line __REPLY_TO__:<from>), removes\n"
     "them and exits 0. --setup first creates the perch when it is missing; without it a\n"
     "missing perch reports NO_PERCH:<id>, exit 1. Notes WAITING:<id> once when it starts\n"
     "to wait; exits 1 when the perch is removed while it waits.\n"
     "Messages are handed over without being claimed first: pollers of one perch take turns,\n"
     "and messages are removed only once written out whole. A poller that is killed or\n"
     "whose output fails on the way leaves them in the inbox, and the next poll hands them\n"
     "over again: a message may then be seen twice, but none is lost.",
     commands::poll},
    {"session-resume", "",
     "Prints one line per normal perch (never a worker perch): id, state, session, and\n"
     "\"(this session)\" for perches of ROOK_SESSION_ID. Unreadable records are skipped\n"
     "with a warning.",
     commands::session_resume},
    {"cleanup-session", "",
     "Removes exactly those perches, workers included, whose record names the session in\n"
     "ROOK_SESSION_ID and whose recorded pid no longer runs (the system reports no such\n"
     "process). Perches of other sessions, of running or unknown (pid 0) processes, and\n"
     "perches with unreadable records are kept. Without ROOK_SESSION_ID removes nothing.\n"
     "Reports REMOVED:<id> per perch and CLEANED:<count>.",
     commands::cleanup_session},
    {"reboot", "[<id>]",
     "Re-readies your perch (or <id>): recreates its ready file, keeps its inbox.\n"
     "Reports REBOOTED:<id>; NO_PERCH:<id> and exit 1 when there is no perch.",
     commands::reboot},
    {"live commune", "[<id>]",
     "Appends standard input to the commune log of your perch (or <id>). Reports\n"
     "COMMUNED:<id>; NO_PERCH:<id> and exit 1 when there is no perch.",
     commands::live_commune},
    {"live signoff", "[true|false] [<id>]",
     "Records in your perch (or <id>) that you signed off (true, the default) or took the\n"
     "sign-off back (false). Reports SIGNOFF:<id>:<true|false>.",
     commands::live_signoff},
    {"live psyche-download", "[<id>]",
     "Prints the record, sign-off and commune log of your perch (or <id>). Reports\n"
     "DOWNLOADED:<id>.",
     commands::live_psyche_download},
}};

constexpr std::string_view kIdentityHelp =
    "Your own id: commands that take [<from>], [<own id>] or [<id>] use the id given on the\n"
    "command line; without one, the normal (non-worker) perch whose record names the session\n"
    "in ROOK_SESSION_ID (of several: those listed in $HOME/.zodizu/LIVE_AGENT_IDS.json first,\n"
    "then the lowest id). Otherwise they report \"Could not determine your perch\", exit 1.\n";

constexpr std::string_view kEnvironmentHelp =
    "Environment: NST_HOME (the data folder; default $HOME/.nst, else $USERPROFILE/.nst),\n"
    "ROOK_SESSION_ID (your session). Perches live in $NST_HOME/rookery/<id>/.\n"
    "Ids must not be empty, \".\" or \"..\", nor contain '/', control characters (line breaks,\n"
    "tabs, other bytes below 0x20, DEL) or invalid UTF-8; neither may ROOK_SESSION_ID.\n";

constexpr std::string_view kFilesHelp =
    "Files: the tool follows no symbolic link inside its rookery. A perch whose folder,\n"
    "inbox, ready, info.json or other entry is a link is refused with an error (stop still\n"
    "removes such a perch, deleting the link and never what it points to). Links above the\n"
    "perches ($NST_HOME, $NST_HOME/rookery) are followed. A record (info.json, signoff.json,\n"
    "a sender note, the host's LIVE_AGENT_IDS.json) larger than 65536 bytes is unreadable.\n";

constexpr std::string_view kExitHelp =
    "Exit codes: 0 success; 1 failure (NO_PERCH, NO_MESSAGES, an undeterminable own id, an\n"
    "invalid id, a perch holding a symbolic link, an entry stop keeps, a file-system error,\n"
    "memory running out, a poller whose perch was removed); 2 an unknown command or wrong\n"
    "arguments.\n";

const CommandDef* find_command(std::span<const std::string> args, std::size_t& words) {
    if (args.size() >= 2) {
        std::string two = args[0] + " " + args[1];
        for (const auto& command : kTable) {
            if (command.name == two) {
                words = 2;
                return &command;
            }
        }
    }
    for (const auto& command : kTable) {
        if (!args.empty() && command.name == args[0]) {
            words = 1;
            return &command;
        }
    }
    return nullptr;
}

std::string usage_line(const CommandDef& command) {
    std::string line = "Usage: rook " + std::string(command.name);
    if (!command.synopsis.empty()) {
        line += " " + std::string(command.synopsis);
    }
    return line + "\n";
}

std::string short_usage() {
    std::string text = "Usage: rook <command> [arguments]\nCommands:\n";
    for (const auto& command : kTable) {
        text += "  " + std::string(command.name);
        if (!command.synopsis.empty()) {
            text += " " + std::string(command.synopsis);
        }
        text += "\n";
    }
    return text + "Run 'rook help' for details.\n";
}

int usage_error(Context& ctx, std::string_view problem, const std::string& usage) {
    ctx.err() << "rook: " << problem << "\n" << usage;
    return kExitUsage;
}

}  // namespace

std::span<const CommandDef> command_table() { return kTable; }

std::string help_text() {
    std::string text =
        "rook: passes messages between agent sessions on one machine.\n\n"
        "Usage: rook <command> [arguments]\n\n"
        "Status markers go to standard error; listings and received messages to standard\n"
        "output. Message bodies are read from standard input.\n\nCommands:\n";
    for (const auto& command : kTable) {
        text += "  rook " + std::string(command.name);
        if (!command.synopsis.empty()) {
            text += " " + std::string(command.synopsis);
        }
        text += "\n";
        std::string_view help = command.help;
        while (!help.empty()) {
            auto end = help.find('\n');
            text += "      " + std::string(help.substr(0, end)) + "\n";
            help = end == std::string_view::npos ? std::string_view() : help.substr(end + 1);
        }
    }
    text += "  rook help\n      Prints this text.\n\n";
    text += kIdentityHelp;
    text += "\n";
    text += kEnvironmentHelp;
    text += "\n";
    text += kFilesHelp;
    text += "\n";
    text += kExitHelp;
    return text;
}

int dispatch(Context& ctx, std::span<const std::string> args) {
    if (args.empty()) {
        return usage_error(ctx, "no command given", short_usage());
    }
    if (args[0] == "help" || args[0] == "--help" || args[0] == "-h") {
        ctx.out() << help_text();
        return kExitOk;
    }
    std::size_t words = 0;
    const CommandDef* command = find_command(args, words);
    if (command == nullptr) {
        if (args[0] == "live") {
            std::string usage;
            for (const auto& entry : kTable) {
                if (entry.name.rfind("live ", 0) == 0) {
                    usage += usage_line(entry);
                }
            }
            return usage_error(ctx, "unknown live command", usage);
        }
        return usage_error(ctx, "unknown command '" + args[0] + "'", short_usage());
    }
    try {
        return command->run(ctx, args.subspan(words));
    } catch (const UsageError& e) {
        return usage_error(ctx, e.what(), usage_line(*command));
    } catch (const std::bad_alloc&) {
        ctx.err() << "error: out of memory: the system gave 'rook " << command->name
                  << "' less memory than it needed\n";
        return kExitFailure;
    } catch (const std::exception& e) {
        ctx.err() << "error: " << e.what() << '\n';
        return kExitFailure;
    }
}

}  // namespace rook
