#include <ostream>

#include "rook/args.hpp"
#include "rook/commands.hpp"
#include "rook/error.hpp"
#include "rook/files.hpp"
#include "rook/ids.hpp"
#include "rook/json_fields.hpp"

namespace rook::commands {

namespace {

constexpr const char* kCommuneLog = "commune.log";
constexpr const char* kSignoffFile = "signoff.json";

// Resolves the perch a live command works on; empty when it has no perch
// (after reporting NO_PERCH).
std::optional<PerchFolder> live_perch(Context& ctx, const std::optional<std::string>& explicit_id,
                                      std::string_view hint) {
    if (explicit_id) {
        require_valid_id(*explicit_id, "perch");
    }
    std::string id = ctx.own_id(explicit_id, hint);
    std::optional<PerchFolder> perch = ctx.store().find(id);
    if (!perch) {
        ctx.err() << "NO_PERCH:" << id << '\n';
    }
    return perch;
}

// A record for psyche-download: its text, "(none)", or why it is unreadable.
std::string shown_record(const files::Dir& perch, const char* name) {
    try {
        return perch.read(name, files::kMaxRecordSize).value_or("(none)");
    } catch (const Error& e) {
        return std::string("(unreadable: ") + e.what() + ")";
    }
}

}  // namespace

int live_commune(Context& ctx, Args args) {
    ParsedArgs parsed = parse_args(args, {}, 0, 1);
    auto perch = live_perch(ctx, parsed.at(0), "name the perch: rook live commune <your id>");
    if (!perch) {
        return kExitFailure;
    }
    std::string entry = ctx.read_body();
    if (!entry.empty() && entry.back() != '\n') {
        entry += '\n';
    }
    perch->dir().append(kCommuneLog, entry);
    ctx.err() << "COMMUNED:" << perch->id() << '\n';
    return kExitOk;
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
    if (!perch) {
        return kExitFailure;
    }
    Json record;
    record["signed_off"] = signed_off;
    record["at"] = files::utc_timestamp();
    perch->dir().replace(kSignoffFile, record.dump());
    ctx.err() << "SIGNOFF:" << perch->id() << ':' << (signed_off ? "true" : "false") << '\n';
    return kExitOk;
}

int live_psyche_download(Context& ctx, Args args) {
    ParsedArgs parsed = parse_args(args, {}, 0, 1);
    auto perch =
        live_perch(ctx, parsed.at(0), "name the perch: rook live psyche-download <your id>");
    if (!perch) {
        return kExitFailure;
    }
    std::string record = shown_record(perch->dir(), "info.json");
    std::string signoff = shown_record(perch->dir(), kSignoffFile);
    std::optional<std::string> log = perch->dir().read(kCommuneLog);
    ctx.out() << "== record ==\n"
              << record << '\n'
              << "== sign-off ==\n"
              << signoff << '\n'
              << "== commune log ==\n"
              << log.value_or("");
    ctx.out().flush();
    if (!ctx.out()) {
        throw Error("cannot write to standard output");
    }
    ctx.err() << "DOWNLOADED:" << perch->id() << '\n';
    return kExitOk;
}

}  // namespace rook::commands
