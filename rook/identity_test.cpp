/*
 * Checks the identity rules at two levels. The Resolve tests pass hand-built perch entries and a
 * stub loader straight to resolve_own_id, so each rule can be tried without a disk. The
 * ContextIdentity tests lay perches and host files in a home on disk and ask Context::own_id,
 * which adds the reading of the host's list and the messages written to the error stream. Most of
 * the interest lies in ties, where several perches share session S.
 */
#include "rook/identity.hpp"

#include <gtest/gtest.h>

#include <sstream>

#include "rook/context.hpp"
#include "rook/error.hpp"
#include "rook/tool_testing.hpp"
#include "test_support/case_label.hpp"

namespace rook {
namespace {

using test_support::PrintTo;

// Builds a readable entry that counts as a normal perch unless the id ends like a worker's or the
// state says "working". resolve_own_id looks only at the session and state of the record, so the
// other values are filler. The id is copied, not moved, because it is used twice.
PerchEntry perch(std::string id, std::string session, std::string state = "listener") {
    PerchEntry entry;
    entry.id = id;
    entry.has_info = true;
    entry.info =
        PerchInfo{id, 4242, "listen", "2026-01-01T00:00:00Z", std::move(session), std::move(state)};
    return entry;
}

// Stands for a perch whose record could not be read. has_info is not set here, so the warning case
// depends on its default being false.
PerchEntry unreadable(std::string id) {
    PerchEntry entry;
    entry.id = std::move(id);
    entry.info_error = "invalid JSON at byte 0";
    return entry;
}

// One row of the rule table: the inputs of resolve_own_id and the outcome expected from them.
struct ResolveCase {
    const char* label;
    std::optional<std::string> explicit_id;
    std::optional<std::string> session;
    std::vector<PerchEntry> perches;  // as PerchStore::entries gives them: sorted by id
    std::vector<std::string> live_ids;
    // When true the loader throws, and live_ids plays no part.
    bool live_ids_broken;
    std::optional<std::string> expected;  // nothing: resolution fails
    // Only the number of warnings is compared, not their text.
    std::size_t warnings;
};

// The leading :: is needed for GoogleTest's own namespace, since plain testing inside rook names
// the project's helpers, as in testing::ToolHome below.
class Resolve : public ::testing::TestWithParam<ResolveCase> {};

TEST_P(Resolve, PicksTheCallersPerch) {
    const ResolveCase& c = GetParam();
    // Capturing c by reference is enough, as resolve_own_id calls the loader before it returns and
    // does not keep it.
    Resolution r = resolve_own_id(IdentityQuery{c.explicit_id, c.session}, c.perches, [&c] {
        if (c.live_ids_broken) {
            throw Error("cannot use LIVE_AGENT_IDS.json: invalid JSON at byte 0");
        }
        return c.live_ids;
    });
    EXPECT_EQ(r.id, c.expected);
    // Ties the two outcomes together: a found id must come with an empty failure, and a missing id
    // with a reason.
    EXPECT_EQ(r.id.has_value(), r.failure.empty()) << r.failure;
    EXPECT_EQ(r.warnings.size(), c.warnings);
}

// Two equal candidates, shared by the cases that need a tie, since the live list is consulted only
// when more than one perch qualifies.
const std::vector<PerchEntry> kTwoNormal = {perch("alpha", "S"), perch("beta", "S")};

// The worker cases give the worker the lower id, so that byte order alone would pick it: alpha-w1
// sorts before beta, yet beta is expected. In live_ids_naming_a_worker_ignored the worker is
// dropped before the live list is read; beta-w1 then matches neither alpha nor gamma, and the
// lowest, alpha, wins.
INSTANTIATE_TEST_SUITE_P(
    Rules, Resolve,
    ::testing::Values(
        ResolveCase{
            "explicit_wins_over_session", "me", "S", {perch("other", "S")}, {}, false, "me", 0},
        ResolveCase{
            "explicit_without_perch_still_wins", "me", std::nullopt, {}, {}, false, "me", 0},
        ResolveCase{
            "explicit_invalid_fails", "..", "S", {perch("other", "S")}, {}, false, std::nullopt, 0},
        ResolveCase{"no_session_fails",
                    std::nullopt,
                    std::nullopt,
                    {perch("alpha", "S")},
                    {},
                    false,
                    std::nullopt,
                    0},
        ResolveCase{
            "session_match", std::nullopt, "S", {perch("alpha", "S")}, {}, false, "alpha", 0},
        ResolveCase{"other_sessions_ignored",
                    std::nullopt,
                    "S",
                    {perch("alpha", "T"), perch("beta", "S")},
                    {},
                    false,
                    "beta",
                    0},
        ResolveCase{"no_perch_of_session_fails",
                    std::nullopt,
                    "S",
                    {perch("alpha", "T")},
                    {},
                    false,
                    std::nullopt,
                    0},
        ResolveCase{"several_lowest_wins", std::nullopt, "S", kTwoNormal, {}, false, "alpha", 0},
        ResolveCase{"worker_by_suffix_never_chosen",
                    std::nullopt,
                    "S",
                    {perch("alpha-w1", "S"), perch("beta", "S")},
                    {},
                    false,
                    "beta",
                    0},
        ResolveCase{"worker_by_state_never_chosen",
                    std::nullopt,
                    "S",
                    {perch("alpha", "S", "working"), perch("beta", "S")},
                    {},
                    false,
                    "beta",
                    0},
        ResolveCase{"only_workers_fails",
                    std::nullopt,
                    "S",
                    {perch("alpha", "S", "working"), perch("alpha-w2", "S")},
                    {},
                    false,
                    std::nullopt,
                    0},
        ResolveCase{"unreadable_record_skipped_with_warning",
                    std::nullopt,
                    "S",
                    {unreadable("aardvark"), perch("beta", "S")},
                    {},
                    false,
                    "beta",
                    1},
        ResolveCase{"live_ids_preferred",
                    std::nullopt,
                    "S",
                    kTwoNormal,
                    {"gamma", "beta"},
                    false,
                    "beta",
                    0},
        ResolveCase{"live_ids_unrelated_lowest_wins",
                    std::nullopt,
                    "S",
                    kTwoNormal,
                    {"gamma"},
                    false,
                    "alpha",
                    0},
        ResolveCase{"live_ids_naming_a_worker_ignored",
                    std::nullopt,
                    "S",
                    {perch("alpha", "S"), perch("beta-w1", "S"), perch("gamma", "S")},
                    {"beta-w1"},
                    false,
                    "alpha",
                    0},
        ResolveCase{"broken_live_ids_warn_and_fall_back",
                    std::nullopt,
                    "S",
                    kTwoNormal,
                    {},
                    true,
                    "alpha",
                    1}),
    test_support::CaseLabel());

// Plain TEST can reuse the name Resolve because the parameterized cases run under the suite name
// Rules/Resolve.
TEST(Resolve, FailureSaysWhatWasMissing) {
    Resolution none =
        resolve_own_id({std::nullopt, std::nullopt}, {}, [] { return std::vector<std::string>{}; });
    EXPECT_NE(none.failure.find("ROOK_SESSION_ID is not set"), std::string::npos) << none.failure;
    Resolution unmatched =
        resolve_own_id({std::nullopt, "S"}, {}, [] { return std::vector<std::string>{}; });
    EXPECT_NE(unmatched.failure.find("session 'S'"), std::string::npos) << unmatched.failure;
}

// Resolution through a Context: the perches and the host's files come from a
// real home on disk.
class ContextIdentity : public ::testing::Test {
protected:
    // Leaves alpha and beta tied in session S. alpha-w1 is a worker by both suffix and state, so
    // it must not turn up in any result.
    void SetUp() override {
        home_.lay_perch("alpha", testing::perch_record("alpha", 999999, "S", "listener"));
        home_.lay_perch("beta", testing::perch_record("beta", 999999, "S", "listener"));
        home_.lay_perch("alpha-w1", testing::perch_record("alpha-w1", 999999, "S", "working"));
        // The host's settings file is never needed to resolve; garbage there must not matter.
        testing::write_file(home_.path() / ".zodizu" / "settings.json", "{\"env\":{\"ROOK\":");
    }

    // Passes the variables in a map instead of the process environment, so the caller's real home
    // and session cannot influence a test. Without a session the variable is left out altogether.
    Context context(std::optional<std::string> session) {
        std::map<std::string, std::string, std::less<>> vars{{"HOME", home_.path().string()},
                                                             {"NST_HOME", home_.nst().string()}};
        if (session) {
            vars.emplace("ROOK_SESSION_ID", *session);
        }
        return Context(Env(std::move(vars)), in_, out_, err_, 1);
    }

    void write_live_ids(std::string_view text) {
        testing::write_file(home_.path() / ".zodizu" / "LIVE_AGENT_IDS.json", text);
    }

    // GoogleTest makes a new fixture object for each test, so err_ starts empty every time.
    testing::ToolHome home_;
    std::istringstream in_;
    std::ostringstream out_;
    std::ostringstream err_;
};

// beta is not the lowest id, so this result can only come from the host's list; the empty error
// stream shows that reading it raised no warning.
TEST_F(ContextIdentity, HostListOfLiveIdsChoosesAmongSessionPerches) {
    write_live_ids(R"({"ids":["beta"],"last_used":"beta"})");
    Context ctx = context("S");
    EXPECT_EQ(ctx.own_id(std::nullopt, "hint"), "beta");
    EXPECT_EQ(err_.str(), "");
}

TEST_F(ContextIdentity, BadLiveIdsContentFallsBackWithAWarning) {
    // Each text is unusable in its own way. The number 5 and the object under "ids" fail the array
    // check, and [1,2] stops at its first element with 0 of 2 strings collected. The last text
    // needs an explicit length because it holds a NUL, where a plain C string would end.
    const std::string contents[] = {"",
                                    "{",
                                    "[]",
                                    "{\"ids\":5}",
                                    "{\"ids\":[1,2]}",
                                    "{\"ids\":{\"a\":1}}",
                                    std::string("\xff\xfe\0\x01", 4)};
    for (const auto& text : contents) {
        // Drops the previous round's warning, which would otherwise satisfy the search below even
        // if this round wrote none.
        err_.str("");
        write_live_ids(text);
        Context ctx = context("S");
        EXPECT_EQ(ctx.own_id(std::nullopt, "hint"), "alpha") << "content: " << text;
        EXPECT_NE(err_.str().find("LIVE_AGENT_IDS.json"), std::string::npos) << err_.str();
    }
}

// HOME is still set, so the host folder has a path but nothing there. That reads as an empty list,
// and the tie falls to alpha without a warning.
TEST_F(ContextIdentity, MissingHostFolderIsNoError) {
    std::filesystem::remove_all(home_.path() / ".zodizu");
    Context ctx = context("S");
    EXPECT_EQ(ctx.own_id(std::nullopt, "hint"), "alpha");
    EXPECT_EQ(err_.str(), "");
}

TEST_F(ContextIdentity, FailureCarriesTheResolutionErrorAndTheHint) {
    Context ctx = context(std::nullopt);
    try {
        // The angle brackets belong to the hint, which must reach the message unchanged.
        ctx.own_id(std::nullopt, "pass it: rook send <to> <your id>");
        FAIL() << "resolved without an id or a session";
    } catch (const Error& e) {
        std::string message = e.what();
        // rfind with position 0 matches only at the start, so the message has to begin with this
        // text, while the hint may stand anywhere.
        EXPECT_EQ(message.rfind("Could not determine your perch", 0), 0u) << message;
        EXPECT_NE(message.find("rook send <to> <your id>"), std::string::npos) << message;
    }
}

}  // namespace
}  // namespace rook
