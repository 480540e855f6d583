// The built tool as a black box: exit codes, markers and files.
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>

#include "rook/test_labels.hpp"
#include "rook/tool_testing.hpp"

namespace rook {
namespace {

using rook::testing::PrintTo;

namespace fs = std::filesystem;
using testing::ToolHome;
using testing::ToolRun;

bool contains(const std::string& text, std::string_view part) {
    return text.find(part) != std::string::npos;
}

// Every path under `dir`, relative to it, sorted.
std::vector<std::string> tree(const fs::path& dir) {
    std::vector<std::string> paths;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        paths.push_back(fs::relative(entry.path(), dir).string());
    }
    std::sort(paths.begin(), paths.end());
    return paths;
}

struct RejectedIdCase {
    const char* label;
    std::vector<std::string> args;  // "{home}" stands for the home's path
};

class RejectedIdTest : public ::testing::TestWithParam<RejectedIdCase> {};

TEST_P(RejectedIdTest, FailsWithoutWritingAnything) {
    ToolHome home;
    testing::write_file(home.path() / ".zodizu" / "LIVE_AGENT_IDS.json",
                        R"({"ids":[],"last_used":""})");
    // A perch the escaping ids could otherwise reach into.
    home.lay_perch("target", testing::perch_record("target", 1, "", "listener"));
    const std::vector<std::string> before = tree(home.path());

    std::vector<std::string> args = GetParam().args;
    for (auto& arg : args) {
        if (auto at = arg.find("{home}"); at != std::string::npos)
            arg.replace(at, 6, home.path().string());
    }
    ToolRun run = home.run(args, "body\n", "session");
    EXPECT_EQ(run.code, 1) << run.err;
    EXPECT_TRUE(contains(run.err, "invalid")) << run.err;
    EXPECT_FALSE(contains(run.err, "Usage:")) << run.err;
    EXPECT_EQ(tree(home.path()), before);
}

INSTANTIATE_TEST_SUITE_P(
    Commands, RejectedIdTest,
    ::testing::Values(RejectedIdCase{"setup_empty", {"setup", ""}},
                      RejectedIdCase{"setup_slash", {"setup", "/"}},
                      RejectedIdCase{"setup_nested", {"setup", "a/b"}},
                      RejectedIdCase{"setup_dot", {"setup", "."}},
                      RejectedIdCase{"setup_dotdot", {"setup", ".."}},
                      RejectedIdCase{"setup_escape", {"setup", "../escape"}},
                      RejectedIdCase{"setup_absolute", {"setup", "{home}/outside"}},
                      RejectedIdCase{"stop_dotdot", {"stop", ".."}},
                      RejectedIdCase{"stop_nested", {"stop", "target/inbox"}},
                      RejectedIdCase{"deliver_target", {"deliver", "../target", "from"}},
                      RejectedIdCase{"deliver_sender", {"deliver", "target", "../x"}},
                      RejectedIdCase{"send_sender", {"send", "target", ".", "--deferred"}},
                      RejectedIdCase{"send_target", {"send", "{home}/outside", "from"}},
                      RejectedIdCase{"poll_setup", {"poll", "../p", "--setup"}},
                      RejectedIdCase{"poll_dot", {"poll", "."}},
                      RejectedIdCase{"reply_target", {"reply", "a/b", "me"}},
                      RejectedIdCase{"reply_own", {"reply", "target", ".."}},
                      RejectedIdCase{"reboot", {"reboot", ".."}},
                      RejectedIdCase{"commune", {"live", "commune", "../target"}},
                      RejectedIdCase{"signoff", {"live", "signoff", "true", "../target"}},
                      RejectedIdCase{"psyche", {"live", "psyche-download", "/etc"}}),
    [](const auto& param_info) { return param_info.param.label; });

struct ResolutionCase {
    const char* label;
    std::vector<std::string> args;
    std::string input;
    std::vector<std::string> also_in_stderr;
};

class ResolutionErrorTest : public ::testing::TestWithParam<ResolutionCase> {};

TEST_P(ResolutionErrorTest, ExitsOneWithTheResolutionErrorAndNoUsageText) {
    const ResolutionCase& c = GetParam();
    ToolHome home;
    // A perch of another session and a worker of the same session: neither is the caller's.
    home.lay_perch("targetid", testing::perch_record("targetid", 1, "other", "listener"));
    home.lay_perch("mine-w1", testing::perch_record("mine-w1", 1, "mine", "working"));
    for (const std::optional<std::string>& session :
         {std::optional<std::string>{}, std::optional<std::string>{"mine"}}) {
        SCOPED_TRACE(session ? "ROOK_SESSION_ID=mine" : "no ROOK_SESSION_ID");
        ToolRun run = home.run(c.args, c.input, session);
        EXPECT_EQ(run.code, 1);
        EXPECT_TRUE(contains(run.err, "Could not determine your perch")) << run.err;
        for (const auto& part : c.also_in_stderr) EXPECT_TRUE(contains(run.err, part)) << run.err;
        EXPECT_FALSE(contains(run.err, "Usage:")) << run.err;
        EXPECT_FALSE(contains(run.err, "usage:")) << run.err;
        EXPECT_TRUE(fs::is_empty(home.perch("targetid") / "inbox"));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Commands, ResolutionErrorTest,
    ::testing::Values(
        ResolutionCase{"deliver", {"deliver", "targetid"}, "test message\n", {"rook send"}},
        ResolutionCase{"send_unknown_target", {"send", "sometarget"}, "send body\n", {}},
        ResolutionCase{"send_deferred", {"send", "targetid", "--deferred"}, "x", {}},
        ResolutionCase{"reply", {"reply", "sometarget"}, "reply body\n", {}},
        ResolutionCase{"reboot", {"reboot"}, "", {}},
        ResolutionCase{"signoff_true", {"live", "signoff", "true"}, "", {}},
        ResolutionCase{"signoff_false", {"live", "signoff", "false"}, "", {}},
        ResolutionCase{"signoff_bare", {"live", "signoff"}, "", {}},
        ResolutionCase{"psyche_download", {"live", "psyche-download"}, "", {}},
        ResolutionCase{"commune", {"live", "commune"}, "world", {}}),
    [](const auto& param_info) { return param_info.param.label; });

class UsageErrorTest : public ::testing::TestWithParam<std::vector<std::string>> {};

TEST_P(UsageErrorTest, ExitsTwoWithAUsageText) {
    ToolHome home;
    ToolRun run = home.run(GetParam());
    EXPECT_EQ(run.code, 2);
    EXPECT_TRUE(contains(run.err, "Usage: rook")) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_FALSE(fs::exists(home.nst()));
}

INSTANTIATE_TEST_SUITE_P(
    CommandLines, UsageErrorTest,
    ::testing::Values(std::vector<std::string>{}, std::vector<std::string>{"bogus"},
                      std::vector<std::string>{"setup"},
                      std::vector<std::string>{"setup", "a", "b"}, std::vector<std::string>{"stop"},
                      std::vector<std::string>{"stop", "--all", "x"},
                      std::vector<std::string>{"list", "x"},
                      std::vector<std::string>{"send", "a", "b", "c"},
                      std::vector<std::string>{"send", "a", "--later"},
                      std::vector<std::string>{"deliver", "a", "b", "--deferred"},
                      std::vector<std::string>{"poll"}, std::vector<std::string>{"poll", "a", "b"},
                      std::vector<std::string>{"live"}, std::vector<std::string>{"live", "dance"},
                      std::vector<std::string>{"live", "commune", "a", "b"},
                      std::vector<std::string>{"live", "signoff", "true", "a", "b"},
                      std::vector<std::string>{"session-resume", "x"}));

TEST(Help, DocumentsEveryCommandAndTheExitCodes) {
    ToolHome home;
    for (const char* flag : {"help", "--help", "-h"}) {
        ToolRun run = home.run({flag});
        EXPECT_EQ(run.code, 0);
        for (const char* part :
             {"setup", "stop", "list", "deliver", "send", "reply", "poll", "session-resume",
              "cleanup-session", "reboot", "live commune", "live signoff", "live psyche-download",
              "Exit codes: 0", "2 an unknown command"}) {
            EXPECT_TRUE(contains(run.out, part)) << flag << " lacks " << part;
        }
    }
}

TEST(Lifecycle, ListIsSilentOnStdoutWithoutPerches) {
    ToolHome home;
    ToolRun run = home.run({"list"});
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(contains(run.err, "No rooks.")) << run.err;
    EXPECT_FALSE(fs::exists(home.nst()));

    // An empty rookery is no different.
    fs::create_directories(home.rookery());
    run = home.run({"list"});
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(contains(run.err, "No rooks.")) << run.err;
}

TEST(Lifecycle, SetupListStopRoundTrip) {
    ToolHome home;
    ToolRun setup = home.run({"setup", "testid"}, "", "sess-1");
    EXPECT_EQ(setup.code, 0);
    EXPECT_TRUE(contains(setup.err, "READY:testid")) << setup.err;
    EXPECT_TRUE(fs::exists(home.perch("testid") / "ready"));
    std::string record = testing::read_file(home.perch("testid") / "info.json");
    EXPECT_EQ(record.rfind("{\"rook_id\":\"testid\",\"pid\":", 0), 0u) << record;
    EXPECT_TRUE(contains(record, "\"session_id\":\"sess-1\",\"state\":\"listener\"}")) << record;

    ASSERT_EQ(home.run({"setup", "helper-w2"}).code, 0);
    ToolRun list = home.run({"list"});
    EXPECT_EQ(list.out, "helper-w2\tworking\ntestid\tlistener\tsession sess-1\n");

    ToolRun stop = home.run({"stop", "testid"});
    EXPECT_EQ(stop.code, 0);
    EXPECT_TRUE(contains(stop.err, "STOPPED:testid")) << stop.err;
    EXPECT_FALSE(fs::exists(home.perch("testid")));

    ToolRun again = home.run({"stop", "testid"});
    EXPECT_TRUE(contains(again.err, "STOPPED:testid")) << again.err;

    ToolRun all = home.run({"stop", "--all"});
    EXPECT_EQ(all.code, 0);
    EXPECT_TRUE(contains(all.err, "STOPPED:all")) << all.err;
    EXPECT_TRUE(home.run({"list"}).out.empty());
}

TEST(Lifecycle, RebootRereadiesAndKeepsTheInbox) {
    ToolHome home;
    ASSERT_EQ(home.run({"setup", "bird"}).code, 0);
    ASSERT_EQ(home.run({"send", "bird", "x", "--deferred"}, "kept\n").code, 0);
    fs::remove(home.perch("bird") / "ready");
    ToolRun run = home.run({"reboot", "bird"});
    EXPECT_EQ(run.code, 0);
    EXPECT_TRUE(contains(run.err, "REBOOTED:bird")) << run.err;
    EXPECT_TRUE(fs::exists(home.perch("bird") / "ready"));
    EXPECT_FALSE(fs::is_empty(home.perch("bird") / "inbox"));

    ToolRun missing = home.run({"reboot", "ghost"});
    EXPECT_EQ(missing.code, 1);
    EXPECT_TRUE(contains(missing.err, "NO_PERCH:ghost")) << missing.err;
    EXPECT_FALSE(fs::exists(home.perch("ghost")));
}

TEST(Delivery, RecipientWithoutPerchIsRefusedAndNothingStored) {
    ToolHome home;
    ToolRun run = home.run({"deliver", "nosuchid", "fromid"}, "msg\n");
    EXPECT_EQ(run.code, 1);
    EXPECT_TRUE(contains(run.err, "NO_PERCH:nosuchid")) << run.err;
    EXPECT_FALSE(fs::exists(home.perch("nosuchid")));
}

TEST(Delivery, SessionResolvesTheSender) {
    ToolHome home;
    ASSERT_EQ(home.run({"setup", "me"}, "", "sess").code, 0);
    ASSERT_EQ(home.run({"setup", "me-w1"}, "", "sess").code, 0);
    ASSERT_EQ(home.run({"setup", "inbox-owner"}).code, 0);
    ToolRun send = home.run({"send", "inbox-owner"}, "from my session\n", "sess");
    ASSERT_EQ(send.code, 0) << send.err;
    EXPECT_TRUE(contains(send.err, "SENT:inbox-owner")) << send.err;
    ToolRun poll = home.run({"poll", "inbox-owner"});
    EXPECT_EQ(poll.out, "from my session\n__REPLY_TO__:me\n");
}

TEST(Reply, AnswersTheLastMessageFromTheOtherPerch) {
    ToolHome home;
    ASSERT_EQ(home.run({"setup", "replier"}).code, 0);
    ASSERT_EQ(home.run({"setup", "target"}).code, 0);

    ToolRun early = home.run({"reply", "target", "replier"}, "too soon\n");
    EXPECT_EQ(early.code, 1);
    EXPECT_TRUE(contains(early.err, "NO_MESSAGES:replier")) << early.err;

    ASSERT_EQ(home.run({"deliver", "replier", "target"}, "original message\n").code, 0);
    // The original has been received already: a reply still finds it.
    ASSERT_EQ(home.run({"poll", "replier"}).out, "original message\n__REPLY_TO__:target\n");
    ToolRun reply = home.run({"reply", "target", "replier"}, "reply body\n");
    EXPECT_EQ(reply.code, 0);
    EXPECT_TRUE(contains(reply.err, "REPLIED:target")) << reply.err;
    EXPECT_EQ(home.run({"poll", "target"}).out, "reply body\n__REPLY_TO__:replier\n");

    // The answered perch is gone: nothing to deliver the reply to.
    ASSERT_EQ(home.run({"stop", "target"}).code, 0);
    ToolRun orphan = home.run({"reply", "target", "replier"}, "again\n");
    EXPECT_EQ(orphan.code, 1);
    EXPECT_TRUE(contains(orphan.err, "NO_PERCH:target")) << orphan.err;
}

TEST(Sessions, EmptyHomeIsNoError) {
    ToolHome home;
    for (const char* command : {"session-resume", "cleanup-session"}) {
        for (const std::optional<std::string>& session :
             {std::optional<std::string>{}, std::optional<std::string>{"s"}}) {
            ToolRun run = home.run({command}, "", session);
            EXPECT_EQ(run.code, 0) << command << ": " << run.err;
            EXPECT_EQ(run.out, "") << command;
        }
    }
}

TEST(Sessions, ResumeNamesNormalPerchesOnlyAndSkipsDamagedRecords) {
    ToolHome home;
    home.lay_perch("testbird",
                   testing::perch_record("testbird", 999999, "test-session", "listener"));
    home.lay_perch("testbird-w1",
                   testing::perch_record("testbird-w1", 999999, "test-session", "working"));
    home.lay_perch("suffixonly-w12",
                   testing::perch_record("suffixonly-w12", 1, "test-session", "listener"));
    home.lay_perch("stateonly", testing::perch_record("stateonly", 1, "test-session", "working"));
    home.lay_perch("broken", "{\"rook_id\":\"broken\",");
    home.lay_perch("otherbird", testing::perch_record("otherbird", 1, "another", "listener"));

    ToolRun run = home.run({"session-resume"}, "", "unrelated-session");
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(run.out,
              "otherbird\tlistener\tsession another\ntestbird\tlistener\tsession test-session\n");
    EXPECT_TRUE(contains(run.err, "broken")) << run.err;

    ToolRun mine = home.run({"session-resume"}, "", "another");
    EXPECT_TRUE(contains(mine.out, "otherbird\tlistener\tsession another\t(this session)\n"))
        << mine.out;
}

TEST(Sessions, CleanupRemovesOnlyDeadPerchesOfTheCallersSession) {
    // A pid that surely names no process: a child that has been reaped.
    auto finished = process::Command("/bin/true").spawn();
    ASSERT_TRUE(finished.ok()) << finished.error().message();
    const long dead_pid = finished.value().pid();
    ASSERT_TRUE(finished.value().wait().ok());
    const long live_pid = static_cast<long>(::getpid());

    ToolHome home;
    home.lay_perch("dead", testing::perch_record("dead", dead_pid, "mine", "listener"));
    home.lay_perch("dead-w1", testing::perch_record("dead-w1", dead_pid, "mine", "working"));
    home.lay_perch("alive", testing::perch_record("alive", live_pid, "mine", "listener"));
    home.lay_perch("theirs", testing::perch_record("theirs", dead_pid, "other", "listener"));
    home.lay_perch("nopid", testing::perch_record("nopid", 0, "mine", "listener"));
    home.lay_perch("broken", "not json");

    const std::string everything =
        "alive\tlistener\tsession mine\nbroken\tunreadable record\n"
        "dead\tlistener\tsession mine\ndead-w1\tworking\tsession mine\n"
        "nopid\tlistener\tsession mine\ntheirs\tlistener\tsession other\n";
    ToolRun without_session = home.run({"cleanup-session"});
    EXPECT_EQ(without_session.code, 0);
    EXPECT_EQ(home.run({"list"}).out, everything);

    ToolRun run = home.run({"cleanup-session"}, "", "mine");
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_TRUE(contains(run.err, "CLEANED:2")) << run.err;
    EXPECT_EQ(home.run({"list"}).out,
              "alive\tlistener\tsession mine\nbroken\tunreadable record\n"
              "nopid\tlistener\tsession mine\ntheirs\tlistener\tsession other\n");
}

TEST(Live, CommuneSignoffAndPsycheDownloadKeepTheirRecords) {
    ToolHome home;
    ASSERT_EQ(home.run({"setup", "communer"}, "", "sess").code, 0);

    ToolRun explicit_id = home.run({"live", "commune", "communer"}, "my commune message");
    EXPECT_EQ(explicit_id.code, 0) << explicit_id.err;
    ToolRun by_session = home.run({"live", "commune"}, "second\n", "sess");
    EXPECT_EQ(by_session.code, 0) << by_session.err;
    ToolRun signoff = home.run({"live", "signoff", "true"}, "", "sess");
    EXPECT_EQ(signoff.code, 0) << signoff.err;

    ToolRun download = home.run({"live", "psyche-download", "communer"});
    EXPECT_EQ(download.code, 0) << download.err;
    EXPECT_TRUE(contains(download.out, "{\"rook_id\":\"communer\"")) << download.out;
    EXPECT_TRUE(contains(download.out, "\"signed_off\":true")) << download.out;
    EXPECT_TRUE(contains(download.out, "== commune log ==\nmy commune message\nsecond\n"))
        << download.out;

    ToolRun no_perch = home.run({"live", "commune", "hello"}, "world");
    EXPECT_EQ(no_perch.code, 1);
    EXPECT_TRUE(contains(no_perch.err, "NO_PERCH:hello")) << no_perch.err;
    EXPECT_FALSE(contains(no_perch.err, "sage:")) << no_perch.err;
}

}  // namespace
}  // namespace rook
