#include <ostream>

#include "rook/args.hpp"
#include "rook/commands.hpp"
#include "rook/error.hpp"
#include "rook/files.hpp"
#include "rook/ids.hpp"
#include "rook/json.hpp"

namespace rook::commands {

namespace {

constexpr const char* commune_log = "commune.log";
constexpr const char* signoff_file = "signoff.json";

// Resolves the perch a live command works on; empty when it has no perch
// (after reporting NO_PERCH).
std::optional<std::string> live_perch(Context& ctx, const std::optional<std::string>& explicit_id,
                                      std::string_view hint) {
    if (explicit_id) require_valid_id(*explicit_id, "perch");
    std::string id = ctx.own_id(explicit_id, hint);
    if (!ctx.store().exists(id)) {
        ctx.err() << "NO_PERCH:" << id << '\n';
        return std::nullopt;
    }
    return id;
}

}  // namespace

int live_commune(Context& ctx, Args args) {
    ParsedArgs parsed = parse_args(args, {}, 0, 1);
    auto id = live_perch(ctx, parsed.at(0), "name the perch: rook live commune <your id>");
    if (!id) return exit_failure;
    std::string entry = ctx.read_body();
    if (!entry.empty() && entry.back() != '\n') entry += '\n';
    files::append(ctx.store().dir(*id) / commune_log, entry);
    ctx.err() << "COMMUNED:" << *id << '\n';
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
    auto id =
        live_perch(ctx, parsed.at(0), "name the perch: rook live signoff [true|false] <your id>");
    if (!id) return exit_failure;
    std::filesystem::path perch = ctx.store().dir(*id);
    files::write_then_rename(
        perch / (".signoff-" + files::ordered_unique_name()), perch / signoff_file,
        json::write({{"signed_off", signed_off}, {"at", files::utc_timestamp()}}));
    ctx.err() << "SIGNOFF:" << *id << ':' << (signed_off ? "true" : "false") << '\n';
    return exit_ok;
}

int live_psyche_download(Context& ctx, Args args) {
    ParsedArgs parsed = parse_args(args, {}, 0, 1);
    auto id = live_perch(ctx, parsed.at(0), "name the perch: rook live psyche-download <your id>");
    if (!id) return exit_failure;
    std::filesystem::path perch = ctx.store().dir(*id);
    auto record = files::read_if_exists(perch / "info.json");
    auto signoff = files::read_if_exists(perch / signoff_file);
    auto log = files::read_if_exists(perch / commune_log);
    ctx.out() << "== record ==\n"
              << record.value_or("(none)") << '\n'
              << "== sign-off ==\n"
              << signoff.value_or("(none)") << '\n'
              << "== commune log ==\n"
              << log.value_or("");
    ctx.out().flush();
    if (!ctx.out()) throw Error("cannot write to standard output");
    ctx.err() << "DOWNLOADED:" << *id << '\n';
    return exit_ok;
}

}  // namespace rook::commands
