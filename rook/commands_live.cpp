#include <ostream>

#include "rook/args.hpp"
#include "rook/commands.hpp"
#include "rook/error.hpp"
#include "rook/files.hpp"
#include "rook/ids.hpp"
#include "rook/json_fields.hpp"

namespace rook::commands {

namespace {

constexpr const char* commune_log = "commune.log";
constexpr const char* signoff_file = "signoff.json";

// Resolves the perch a live command works on; empty when it has no perch
// (after reporting NO_PERCH).
std::optional<PerchFolder> live_perch(Context& ctx, const std::optional<std::string>& explicit_id,
                                      std::string_view hint) {
    if (explicit_id) require_valid_id(*explicit_id, "perch");
    std::string id = ctx.own_id(explicit_id, hint);
    std::optional<PerchFolder> perch = ctx.store().find(id);
    if (!perch) ctx.err() << "NO_PERCH:" << id << '\n';
    return perch;
}

// A record for psyche-download: its text, "(none)", or why it is unreadable.
std::string shown_record(const files::Dir& perch, const char* name) {
    try {
        return perch.read(name, files::max_record_size).value_or("(none)");
    } catch (const Error& e) {
        return std::string("(unreadable: ") + e.what() + ")";
    }
}

}  // namespace

int live_commune(Context& ctx, Args args) {
    ParsedArgs parsed = parse_args(args, {}, 0, 1);
    auto perch = live_perch(ctx, parsed.at(0), "name the perch: rook live commune <your id>");
    if (!perch) return exit_failure;
    std::string entry = ctx.read_body();
    if (!entry.empty() && entry.back() != '\n') entry += '\n';
    perch->dir().append(commune_log, entry);
    ctx.err() << "COMMUNED:" << perch->id() << '\n';
    return exit_ok;
}

int live_signoff(Context& ctx, Args args) {
    // An optional flag, "true" or "false", stands before the optional id.
    bool signed_off = true;
    std::vector<std::string> rest(args.begin(), args.end());
    if (!rest.empty() && (rest.front() == "true" || rest.front() == "false")) {
        signed_off = rest.front() == "true";
        rest.erase(rest.begin());
    }
    ParsedArgs parsed = parse_args(rest, {}, 0, 1);
    auto perch =
        live_perch(ctx, parsed.at(0), "name the perch: rook live signoff [true|false] <your id>");
    if (!perch) return exit_failure;
    Json record;
    record["signed_off"] = signed_off;
    record["at"] = files::utc_timestamp();
    perch->dir().replace(signoff_file, record.dump());
    ctx.err() << "SIGNOFF:" << perch->id() << ':' << (signed_off ? "true" : "false") << '\n';
    return exit_ok;
}

int live_psyche_download(Context& ctx, Args args) {
    ParsedArgs parsed = parse_args(args, {}, 0, 1);
    auto perch =
        live_perch(ctx, parsed.at(0), "name the perch: rook live psyche-download <your id>");
    if (!perch) return exit_failure;
    std::string record = shown_record(perch->dir(), "info.json");
    std::string signoff = shown_record(perch->dir(), signoff_file);
    std::optional<std::string> log = perch->dir().read(commune_log);
    ctx.out() << "== record ==\n"
              << record << '\n'
              << "== sign-off ==\n"
              << signoff << '\n'
              << "== commune log ==\n"
              << log.value_or("");
    ctx.out().flush();
    if (!ctx.out()) throw Error("cannot write to standard output");
    ctx.err() << "DOWNLOADED:" << perch->id() << '\n';
    return exit_ok;
}

}  // namespace rook::commands
