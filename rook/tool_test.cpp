// The built tool as a black box: exit codes, markers and files.
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <thread>

#include "rook/tool_testing.hpp"
#include "test_support/case_label.hpp"
#include "test_support/file_text.hpp"

namespace rook {
namespace {

using test_support::PrintTo;

namespace fs = std::filesystem;
using testing::ToolHome;
using testing::ToolRun;

// An empty `part` is found at position 0, so it counts as contained in every text, even an empty
// one. The comparison is case-sensitive.
bool contains(const std::string& text, std::string_view part) {
    return text.find(part) != std::string::npos;
}

// Every path under `dir`, relative to it, sorted.
std::vector<std::string> tree(const fs::path& dir) {
    std::vector<std::string> paths;
    // The default iterator lists a link to a folder but does not descend into it, and it throws
    // when `dir` does not exist.
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        paths.push_back(fs::relative(entry.path(), dir).string());
    }
    // Directory iteration has no defined order. Without sorting, two listings of the same folder
    // could compare unequal.
    std::sort(paths.begin(), paths.end());
    return paths;
}

// One row puts a malformed id in one argument position and keeps the other arguments well-formed,
// so the failure can only come from that id.
struct RejectedIdCase {
    // Also tells the cases apart in the suite: gtest needs unique parameter names made of letters,
    // digits and underscores.
    const char* label;
    std::vector<std::string> args;  // "{home}" stands for the home's path
};

class RejectedId : public ::testing::TestWithParam<RejectedIdCase> {};

// Takes a listing before the run and expects the same one after it. The id must be refused with
// exit code 1 and one line of explanation, which sets it apart from a wrong argument count or
// option, where BadCommandLine expects code 2 and a usage text.
TEST_P(RejectedId, FailsWithoutWritingAnything) {
    ToolHome home;
    testing::write_file(home.path() / ".zodizu" / "LIVE_AGENT_IDS.json",
                        R"({"ids":[],"last_used":""})");
    // A perch the escaping ids could otherwise reach into.
    home.lay_perch("target", testing::perch_record("target", 1, "", "listener"));
    // Has to come after the files above are laid, so that they belong to the baseline. The listing
    // holds paths only, so the later comparison notices entries that appear or vanish.
    const std::vector<std::string> before = tree(home.path());

    // The parameter is const and shared, so the placeholder is filled in on a copy. The home's
    // path is not known until the test body runs, long after the table of cases was built.
    std::vector<std::string> args = GetParam().args;
    for (auto& arg : args) {
        if (auto at = arg.find("{home}"); at != std::string::npos) {
            // 6 is the length of "{home}". With a home at /tmp/h, "{home}/outside" becomes
            // "/tmp/h/outside", an absolute path inside the temporary home.
            arg.replace(at, 6, home.path().string());
        }
    }
    // The session value is well-formed, so it cannot be the cause of the refusal.
    ToolRun run = home.run(args, "body\n", "session");
    EXPECT_EQ(run.code, 1) << run.err;
    EXPECT_TRUE(contains(run.err, "invalid")) << run.err;
    EXPECT_FALSE(contains(run.err, "Usage:")) << run.err;
    // For an id such as "a\nb" this also proves that the message does not echo the raw line feed,
    // since that would make the count 2.
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << "one line: " << run.err;
    EXPECT_EQ(tree(home.path()), before);
}

// The ids fall into three groups: those that act as paths (empty, dots, slashes, absolute), those
// with control characters, and those with bytes that are not valid UTF-8. Both the target and the
// sender position are covered. The row with a reply marker matters because poll prints the sender
// on a __REPLY_TO__ line of its own, so a line feed in the sender would add a second such line. A
// new command that takes an id needs rows here.
INSTANTIATE_TEST_SUITE_P(
    Commands, RejectedId,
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
                      RejectedIdCase{"psyche", {"live", "psyche-download", "/etc"}},
                      RejectedIdCase{"setup_line_feed", {"setup", "a\nb"}},
                      RejectedIdCase{"setup_tab", {"setup", "a\tb"}},
                      RejectedIdCase{"setup_del", {"setup", "a\x7f"}},
                      RejectedIdCase{"setup_escape_sequence", {"setup", "\x1b[2J"}},
                      RejectedIdCase{"setup_invalid_utf8", {"setup", "r\xf6k"}},
                      RejectedIdCase{"poll_setup_line_feed", {"poll", "a\nb", "--setup"}},
                      RejectedIdCase{"deliver_sender_reply_marker",
                                     {"deliver", "target", "mallory\n__REPLY_TO__:boss"}},
                      RejectedIdCase{"send_sender_invalid_utf8", {"send", "target", "\xc0\xaf"}},
                      RejectedIdCase{"send_target_carriage_return", {"send", "tar\rget", "me"}},
                      RejectedIdCase{"reply_own_control", {"reply", "target", "me\x01"}},
                      RejectedIdCase{"commune_line_feed", {"live", "commune", "target\n"}}),
    test_support::CaseLabel());

// The counterpart of RejectedIdCase: here the ids are well-formed and the session value is the
// malformed part.
struct UnsafeSessionCase {
    const char* label;
    std::vector<std::string> args;
    std::string session;
};

class UnsafeSession : public ::testing::TestWithParam<UnsafeSessionCase> {};

// The message has to name the environment variable, because nothing on the command line is at
// fault and the user could not otherwise tell what to change.
TEST_P(UnsafeSession, IsRefusedBeforeAnythingIsWritten) {
    ToolHome home;
    home.lay_perch("target", testing::perch_record("target", 1, "", "listener"));
    const std::vector<std::string> before = tree(home.path());
    ToolRun run = home.run(GetParam().args, "body\n", GetParam().session);
    EXPECT_EQ(run.code, 1) << run.err;
    EXPECT_TRUE(contains(run.err, "ROOK_SESSION_ID")) << run.err;
    // A session such as "s\nt" copied unescaped into the message would raise this count to 2.
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << "one line: " << run.err;
    EXPECT_EQ(tree(home.path()), before);
}

// The setup row matters because setup stores the session in the perch's record, from where list
// prints it. The send row leaves out the sender, so there the session would be used to look one
// up.
INSTANTIATE_TEST_SUITE_P(
    Commands, UnsafeSession,
    ::testing::Values(UnsafeSessionCase{"setup_line_feed", {"setup", "bird"}, "s\nt"},
                      UnsafeSessionCase{"setup_invalid_utf8", {"setup", "bird"}, "s\xff"},
                      UnsafeSessionCase{"poll_setup_tab", {"poll", "bird", "--setup"}, "s\tt"},
                      UnsafeSessionCase{"send_by_session", {"send", "target"}, "\x1b[0m"}),
    test_support::CaseLabel());

// A row is a command that leaves out the caller's own id, so the tool has to work it out from the
// session.
struct ResolutionCase {
    const char* label;
    std::vector<std::string> args;
    std::string input;
    // Texts expected in addition to the message common to all rows. An empty list adds no check.
    std::vector<std::string> also_in_stderr;
};

class ResolutionError : public ::testing::TestWithParam<ResolutionCase> {};

// Runs each command twice in the same home, first without a session and then with one whose only
// perch is a worker. Both must fail alike, because a worker's perch does not stand for the caller.
// The second run starts from whatever the first one left, so a refused command must not change the
// outcome.
TEST_P(ResolutionError, ExitsOneWithTheResolutionErrorAndNoUsageText) {
    const ResolutionCase& c = GetParam();
    ToolHome home;
    // A perch of another session and a worker of the same session: neither is the caller's.
    home.lay_perch("targetid", testing::perch_record("targetid", 1, "other", "listener"));
    home.lay_perch("mine-w1", testing::perch_record("mine-w1", 1, "mine", "working"));
    for (const std::optional<std::string>& session :
         {std::optional<std::string>{}, std::optional<std::string>{"mine"}}) {
        // Both rounds share the same expectations, so a failure would not otherwise say which
        // session value it belongs to.
        SCOPED_TRACE(session ? "ROOK_SESSION_ID=mine" : "no ROOK_SESSION_ID");
        ToolRun run = home.run(c.args, c.input, session);
        EXPECT_EQ(run.code, 1);
        EXPECT_TRUE(contains(run.err, "Could not determine your perch")) << run.err;
        for (const auto& part : c.also_in_stderr) {
            EXPECT_TRUE(contains(run.err, part)) << run.err;
        }
        // Both spellings are needed because `contains` is case-sensitive. Leaving the id out is a
        // valid command line, so no usage text belongs here.
        EXPECT_FALSE(contains(run.err, "Usage:")) << run.err;
        EXPECT_FALSE(contains(run.err, "usage:")) << run.err;
        // A message whose sender is unknown must not reach the recipient. is_empty throws on a
        // missing path, so this also relies on the laid perch having an inbox folder.
        EXPECT_TRUE(fs::is_empty(home.perch("targetid") / "inbox"));
    }
}

// "sometarget" has no perch, yet the expected message is about the caller: a missing recipient
// must not hide that the sender is unknown. The bare signoff row shows that its true or false may
// be left out without becoming a usage error.
INSTANTIATE_TEST_SUITE_P(
    Commands, ResolutionError,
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
    test_support::CaseLabel());

// The parameter is a plain vector without a label, so gtest names these cases by their index, and
// inserting a row renumbers those after it.
class BadCommandLine : public ::testing::TestWithParam<std::vector<std::string>> {};

// The command line is judged before the home is touched: even the tool's own folder must not have
// been created. stdout stays empty so that a script reading it does not take the usage text for
// data.
TEST_P(BadCommandLine, ExitsTwoWithAUsageText) {
    ToolHome home;
    ToolRun run = home.run(GetParam());
    EXPECT_EQ(run.code, 2);
    EXPECT_TRUE(contains(run.err, "Usage: rook")) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_FALSE(fs::exists(home.nst()));
}

// Covers no command at all, unknown commands and options, and too few or too many arguments. Some
// rows use an option that exists elsewhere: --deferred is accepted by send but not by deliver. A
// wrong id alone does not belong here, since that exits with 1.
INSTANTIATE_TEST_SUITE_P(
    CommandLines, BadCommandLine,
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

// Asking for help is a success: code 0 and text on stdout, unlike the same kind of text after a
// bad command line. A new command has to be added to this list by hand.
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
    // Listing only reads, so it must not create the folder as a side effect.
    EXPECT_FALSE(fs::exists(home.nst()));

    // An empty rookery is no different.
    fs::create_directories(home.rookery());
    run = home.run({"list"});
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(contains(run.err, "No rooks.")) << run.err;
}

TEST(Lifecycle, SetupListStopRoundTrip) {
    ToolHome home;
    // The third argument becomes ROOK_SESSION_ID, which must turn up as session_id in the record
    // and as the last column of the list.
    ToolRun setup = home.run({"setup", "testid"}, "", "sess-1");
    EXPECT_EQ(setup.code, 0);
    EXPECT_TRUE(contains(setup.err, "READY:testid")) << setup.err;
    EXPECT_TRUE(fs::exists(home.perch("testid") / "ready"));
    std::string record = test_support::read_file(home.perch("testid") / "info.json");
    // rfind with position 0 can only match at the very start, so this is a prefix test. The pid
    // differs from run to run, so the record is checked from both ends and the number between them
    // is left open.
    EXPECT_EQ(record.rfind("{\"rook_id\":\"testid\",\"pid\":", 0), 0u) << record;
    EXPECT_TRUE(contains(record, "\"session_id\":\"sess-1\",\"state\":\"listener\"}")) << record;

    ASSERT_EQ(home.run({"setup", "helper-w2"}).code, 0);
    ToolRun list = home.run({"list"});
    // Rows are sorted by id. The "-w2" ending makes helper-w2 a worker without any option to
    // setup, and its row has no session column because it was set up without a session.
    EXPECT_EQ(list.out, "helper-w2\tworking\ntestid\tlistener\tsession sess-1\n");

    ToolRun stop = home.run({"stop", "testid"});
    EXPECT_EQ(stop.code, 0);
    EXPECT_TRUE(contains(stop.err, "STOPPED:testid")) << stop.err;
    EXPECT_FALSE(fs::exists(home.perch("testid")));

    // Stopping is repeatable: a perch that is already gone is still reported as stopped, not as
    // missing.
    ToolRun again = home.run({"stop", "testid"});
    EXPECT_TRUE(contains(again.err, "STOPPED:testid")) << again.err;

    // helper-w2 is still there at this point, so --all has a perch to remove.
    ToolRun all = home.run({"stop", "--all"});
    EXPECT_EQ(all.code, 0);
    EXPECT_TRUE(contains(all.err, "STOPPED:all")) << all.err;
    EXPECT_TRUE(home.run({"list"}).out.empty());
}

TEST(Lifecycle, RebootRereadiesAndKeepsTheInbox) {
    ToolHome home;
    ASSERT_EQ(home.run({"setup", "bird"}).code, 0);
    // The sender "x" is given explicitly and has no perch of its own, which send accepts. The
    // message is what reboot must not lose.
    ASSERT_EQ(home.run({"send", "bird", "x", "--deferred"}, "kept\n").code, 0);
    // Takes the marker away so that its presence after the reboot proves that reboot wrote it, and
    // not that setup's marker survived.
    fs::remove(home.perch("bird") / "ready");
    ToolRun run = home.run({"reboot", "bird"});
    EXPECT_EQ(run.code, 0);
    EXPECT_TRUE(contains(run.err, "REBOOTED:bird")) << run.err;
    EXPECT_TRUE(fs::exists(home.perch("bird") / "ready"));
    EXPECT_FALSE(fs::is_empty(home.perch("bird") / "inbox"));

    // Reboot renews an existing perch only. For an unknown id it fails and must not create the
    // folder.
    ToolRun missing = home.run({"reboot", "ghost"});
    EXPECT_EQ(missing.code, 1);
    EXPECT_TRUE(contains(missing.err, "NO_PERCH:ghost")) << missing.err;
    EXPECT_FALSE(fs::exists(home.perch("ghost")));
}

TEST(Delivery, RecipientWithoutPerchIsRefusedAndNothingStored) {
    ToolHome home;
    // Both ids are well-formed and given, so the missing recipient is the only thing left to
    // refuse.
    ToolRun run = home.run({"deliver", "nosuchid", "fromid"}, "msg\n");
    EXPECT_EQ(run.code, 1);
    EXPECT_TRUE(contains(run.err, "NO_PERCH:nosuchid")) << run.err;
    EXPECT_FALSE(fs::exists(home.perch("nosuchid")));
}

TEST(Delivery, SessionResolvesTheSender) {
    ToolHome home;
    ASSERT_EQ(home.run({"setup", "me"}, "", "sess").code, 0);
    // The worker shares the session with "me". It must be passed over when the sender is resolved,
    // or the session would match two perches.
    ASSERT_EQ(home.run({"setup", "me-w1"}, "", "sess").code, 0);
    ASSERT_EQ(home.run({"setup", "inbox-owner"}).code, 0);
    ToolRun send = home.run({"send", "inbox-owner"}, "from my session\n", "sess");
    ASSERT_EQ(send.code, 0) << send.err;
    EXPECT_TRUE(contains(send.err, "SENT:inbox-owner")) << send.err;
    ToolRun poll = home.run({"poll", "inbox-owner"});
    // poll prints the body and then a line naming the sender. That line is how the test learns
    // which perch the session was resolved to.
    EXPECT_EQ(poll.out, "from my session\n__REPLY_TO__:me\n");
}

TEST(Reply, AnswersTheLastMessageFromTheOtherPerch) {
    ToolHome home;
    ASSERT_EQ(home.run({"setup", "replier"}).code, 0);
    ASSERT_EQ(home.run({"setup", "target"}).code, 0);

    // The first id is the one to answer, the second the caller's own. Without an earlier message
    // there is nothing to answer, and the error names the caller's perch, not the target's.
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
    // The replier has still received a message from the target, so the refusal comes from the
    // recipient's missing perch and not from a lack of messages.
    ToolRun orphan = home.run({"reply", "target", "replier"}, "again\n");
    EXPECT_EQ(orphan.code, 1);
    EXPECT_TRUE(contains(orphan.err, "NO_PERCH:target")) << orphan.err;
}

// Both commands can run before any perch was ever set up, with or without a session, so missing
// folders must count as nothing to do.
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
    // This perch is marked as a worker by its name alone and the next one by its state alone.
    // Neither may be listed, so one of the two signs is enough.
    home.lay_perch("suffixonly-w12",
                   testing::perch_record("suffixonly-w12", 1, "test-session", "listener"));
    home.lay_perch("stateonly", testing::perch_record("stateonly", 1, "test-session", "working"));
    // A record cut off in the middle. It must be named on stderr while the intact records are
    // still listed.
    home.lay_perch("broken", "{\"rook_id\":\"broken\",");
    home.lay_perch("otherbird", testing::perch_record("otherbird", 1, "another", "listener"));

    // This session owns no perch, so the output shows that perches of every session are listed and
    // that none carries the mark for the caller's own.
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
    // A finished child keeps its pid until it is waited for. Only after this call does the number
    // stop naming a process.
    ASSERT_TRUE(finished.value().wait().ok());
    // The test process itself outlives every tool run below, so its pid is certain to be alive.
    const long live_pid = static_cast<long>(::getpid());

    ToolHome home;
    // Only this perch and its worker meet both conditions, a dead process and the session "mine",
    // which gives CLEANED:2 below. The others each miss one: "alive" still runs, "theirs" has
    // another session, "nopid" records 0, which names no process to check, and "broken" has no
    // readable record to judge by.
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
    // Without a session there is no caller whose perches could be cleaned, so the run succeeds and
    // removes nothing.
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

    // The input has no line end while the next one has. The log checked below holds exactly one
    // after each message, so one is added only where it is missing.
    ToolRun explicit_id = home.run({"live", "commune", "communer"}, "my commune message");
    EXPECT_EQ(explicit_id.code, 0) << explicit_id.err;
    ToolRun by_session = home.run({"live", "commune"}, "second\n", "sess");
    EXPECT_EQ(by_session.code, 0) << by_session.err;
    // Given without an id, so the signoff has to reach the same perch through the session.
    ToolRun signoff = home.run({"live", "signoff", "true"}, "", "sess");
    EXPECT_EQ(signoff.code, 0) << signoff.err;

    ToolRun download = home.run({"live", "psyche-download", "communer"});
    EXPECT_EQ(download.code, 0) << download.err;
    EXPECT_TRUE(contains(download.out, "{\"rook_id\":\"communer\"")) << download.out;
    EXPECT_TRUE(contains(download.out, "\"signed_off\":true")) << download.out;
    // Both messages in order, one sent by id and one by session, show that commune appends to the
    // log and does not replace it.
    EXPECT_TRUE(contains(download.out, "== commune log ==\nmy commune message\nsecond\n"))
        << download.out;

    // With one argument, "hello" is the perch id and the text comes from stdin. The id has no
    // perch, so this is a refusal, not a usage error.
    ToolRun no_perch = home.run({"live", "commune", "hello"}, "world");
    EXPECT_EQ(no_perch.code, 1);
    EXPECT_TRUE(contains(no_perch.err, "NO_PERCH:hello")) << no_perch.err;
    // Leaving off the first letter matches both "Usage:" and "usage:".
    EXPECT_FALSE(contains(no_perch.err, "sage:")) << no_perch.err;
}

// --- homes laid out to lead the tool outside them --------------------------

// Everything under `dir`: each path with its kind and its content or target.
std::map<std::string, std::string> snapshot(const fs::path& dir) {
    std::map<std::string, std::string> result;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        std::string& seen = result[fs::relative(entry.path(), dir).string()];
        // Has to be asked first: is_directory follows links, so a link to a folder would otherwise
        // be recorded as a folder and its target would be lost.
        if (entry.is_symlink()) {
            seen = "link to " + fs::read_symlink(entry.path()).string();
        } else if (entry.is_directory()) {
            seen = "folder";
        } else {
            seen = "file: " + test_support::read_file(entry.path());
        }
    }
    return result;
}

// Data that is not the tool's: every text holds SECRET, which no output may show.
void lay_outside(const fs::path& outside) {
    testing::write_file(outside / "victim.txt", "SECRET outside\n");
    // Shaped like a stored message, a JSON header line and then the body, so that a poll that
    // followed a linked inbox would have something to print.
    testing::write_file(outside / "box" / "a.msg",
                        "{\"from\":\"x\",\"deferred\":false}\nSECRET in the box\n");
    // Once the rookery is a link to "data", these two folders stand where perches would be, though
    // neither holds a record.
    testing::write_file(outside / "data" / "photos" / "a.jpg", "SECRET photo");
    testing::write_file(outside / "data" / "projectA" / "main.c", "SECRET code");
    // Left empty, so that anything written through a link to it shows up as a new entry.
    fs::create_directories(outside / "perch");
}

// The perch p1, with its entry `name` replaced by a link to `target`.
void perch_with_link(const ToolHome& home, const char* name, const fs::path& target) {
    home.lay_perch("p1", testing::perch_record("p1", 1, "", "listener"));
    // Creating a link fails when the name is taken. remove_all does nothing for an entry that the
    // laid perch does not have, so the helper works for any name.
    fs::remove_all(home.perch("p1") / name);
    fs::create_symlink(target, home.perch("p1") / name);
}

// Pairs a way to lay out the home with a command. One layout can serve several commands, and the
// test body needs no knowledge of which link was placed.
struct HostileCase {
    const char* label;
    // Lays the home out; returns the folder that must stay as it is.
    fs::path (*lay)(const ToolHome& home, const fs::path& outside);
    std::vector<std::string> args;
    // 1 when the command must refuse, 0 when it may finish while leaving the guarded folder alone.
    int code;
    const char* in_stderr;
};

fs::path ready_link(const ToolHome& h, const fs::path& o) {
    perch_with_link(h, "ready", o / "victim.txt");
    return o;
}
fs::path commune_link(const ToolHome& h, const fs::path& o) {
    perch_with_link(h, "commune.log", o / "victim.txt");
    return o;
}
fs::path signoff_link(const ToolHome& h, const fs::path& o) {
    perch_with_link(h, "signoff.json", o / "victim.txt");
    return o;
}
fs::path info_link(const ToolHome& h, const fs::path& o) {
    perch_with_link(h, "info.json", o / "victim.txt");
    return o;
}
fs::path inbox_link(const ToolHome& h, const fs::path& o) {
    perch_with_link(h, "inbox", o / "box");
    return o;
}
fs::path senders_link(const ToolHome& h, const fs::path& o) {
    perch_with_link(h, "senders", o / "perch");
    return o;
}
// Here the perch folder itself is the link, not an entry in it, so p2 looks like an existing perch
// that has no record.
fs::path perch_entry_link(const ToolHome& h, const fs::path& o) {
    fs::create_directories(h.rookery());
    fs::create_directory_symlink(o / "perch", h.perch("p2"));
    return o;
}
// The link sits one level higher still: every name looked up in the rookery then lies outside the
// home.
fs::path rookery_link(const ToolHome& h, const fs::path& o) {
    fs::create_directories(h.nst());
    fs::create_directory_symlink(o / "data", h.rookery());
    return o;
}
// The one layout without a link. The folder to guard lies inside the home and differs from a perch
// by having no record, and "real" gives stop --all a genuine perch to remove beside it. The second
// parameter is there only to fit the `lay` pointer.
fs::path folder_without_record(const ToolHome& h, const fs::path&) {
    h.lay_perch("real", testing::perch_record("real", 1, "", "listener"));
    testing::write_file(h.perch("notaperch") / "notes.txt", "SECRET notes");
    return h.perch("notaperch");
}

constexpr const char* kLinkRefused = "is a symbolic link";

class HostileHome : public ::testing::TestWithParam<HostileCase> {};

// Lays the trap, takes a snapshot of the guarded folder, runs one command and compares. The
// snapshot includes contents and link targets, so a file that is overwritten in place is noticed
// as well as one added or deleted.
TEST_P(HostileHome, NothingOutsideTheHomeChanges) {
    const HostileCase& c = GetParam();
    ToolHome home;
    // A temporary folder of its own, apart from the home, that has to stay alive until the last
    // snapshot.
    auto outside = process::TempDir::create();
    ASSERT_TRUE(outside.ok()) << outside.error().message();
    lay_outside(outside.value().path());
    const fs::path guarded = c.lay(home, outside.value().path());
    // Taken after `lay`, because one layout creates its guarded folder inside the home.
    const std::map<std::string, std::string> before = snapshot(guarded);

    ToolRun run = home.run(c.args, "body\n");
    EXPECT_EQ(run.code, c.code) << run.err;
    EXPECT_TRUE(contains(run.err, c.in_stderr)) << run.err;
    EXPECT_FALSE(contains(run.out, "SECRET")) << run.out;
    EXPECT_EQ(snapshot(guarded), before);
}

// Refusals exit with 1 and name the link. The stop rows differ: a named perch that is kept fails
// with 1, while stop --all passes over what it keeps, reports it and still exits with 0. A link
// inside a genuine perch does not prevent stopping, but a perch entry that is itself a link is
// kept.
INSTANTIATE_TEST_SUITE_P(
    Homes, HostileHome,
    ::testing::Values(
        HostileCase{"ready_reboot", ready_link, {"reboot", "p1"}, 1, kLinkRefused},
        HostileCase{"ready_setup", ready_link, {"setup", "p1"}, 1, kLinkRefused},
        HostileCase{"ready_poll_setup", ready_link, {"poll", "p1", "--setup"}, 1, kLinkRefused},
        HostileCase{"commune_log", commune_link, {"live", "commune", "p1"}, 1, kLinkRefused},
        HostileCase{"signoff", signoff_link, {"live", "signoff", "true", "p1"}, 1, kLinkRefused},
        HostileCase{
            "info_psyche_download", info_link, {"live", "psyche-download", "p1"}, 1, kLinkRefused},
        HostileCase{"info_setup", info_link, {"setup", "p1"}, 1, kLinkRefused},
        HostileCase{"inbox_deliver", inbox_link, {"deliver", "p1", "s"}, 1, kLinkRefused},
        HostileCase{"inbox_poll", inbox_link, {"poll", "p1"}, 1, kLinkRefused},
        HostileCase{"senders_deliver", senders_link, {"deliver", "p1", "s"}, 1, kLinkRefused},
        // Stopping such a perch deletes the link, never what it points to.
        HostileCase{"inbox_stop", inbox_link, {"stop", "p1"}, 0, "STOPPED:p1"},
        HostileCase{"ready_stop_all", ready_link, {"stop", "--all"}, 0, "STOPPED:p1"},
        HostileCase{"perch_setup", perch_entry_link, {"setup", "p2"}, 1, kLinkRefused},
        HostileCase{"perch_deliver", perch_entry_link, {"deliver", "p2", "s"}, 1, kLinkRefused},
        HostileCase{
            "perch_poll_setup", perch_entry_link, {"poll", "p2", "--setup"}, 1, kLinkRefused},
        HostileCase{"perch_stop", perch_entry_link, {"stop", "p2"}, 1, "kept"},
        HostileCase{"perch_stop_all", perch_entry_link, {"stop", "--all"}, 0, "kept 'p2'"},
        HostileCase{"rookery_stop_all", rookery_link, {"stop", "--all"}, 0, "kept 'photos'"},
        HostileCase{"rookery_stop_one", rookery_link, {"stop", "projectA"}, 1, "kept"},
        HostileCase{"folder_without_record_stop_all",
                    folder_without_record,
                    {"stop", "--all"},
                    0,
                    "kept 'notaperch'"}),
    test_support::CaseLabel());

// --- stop against deliveries ------------------------------------------------

TEST(Race, DeliveriesToAPerchBeingStoppedEndAsSentOrNoPerch) {
    // Each round runs 12 deliveries and one stop at once, 520 overlapping runs in all. The outcome
    // depends on timing, so many rounds are needed to meet the narrow moments.
    constexpr int kRounds = 40;
    constexpr int kDeliverers = 12;
    ToolHome home;
    int sent = 0;
    for (int round = 0; round < kRounds; ++round) {
        ASSERT_EQ(home.run({"setup", "x"}).code, 0);
        // Sized before any thread starts and not resized after, so the references handed out stay
        // valid. Each thread writes its own element, so no lock is needed.
        std::vector<ToolRun> delivers(kDeliverers);
        ToolRun stop;
        {
            // Declared in an inner block because the destructor of jthread joins. At the closing
            // brace every run has ended, and only then are the results read.
            std::vector<std::jthread> runs;
            auto run_into = [&home](ToolRun& into, std::vector<std::string> args) {
                // An exception leaving a thread's function would end the whole test program. Its
                // text is kept in `err` instead, where it fails the exact comparisons below and is
                // printed.
                try {
                    into = home.run(args, "m\n");
                } catch (const std::exception& e) {
                    into.err = e.what();
                }
            };
            for (int n = 0; n < kDeliverers; ++n) {
                // A thread copies its arguments and passes them on as temporaries, which cannot
                // bind to `ToolRun&`. std::ref lets the lambda write to the element itself.
                runs.emplace_back(
                    run_into, std::ref(delivers[static_cast<std::size_t>(n)]),
                    std::vector<std::string>{"deliver", "x", "s" + std::to_string(n)});
            }
            // Started last, so that some deliveries have a chance to get ahead of it, but nothing
            // fixes the order.
            runs.emplace_back(run_into, std::ref(stop), std::vector<std::string>{"stop", "x"});
        }
        SCOPED_TRACE("round " + std::to_string(round));
        for (const ToolRun& deliver : delivers) {
            // The whole of stderr is compared, not a part, so an extra warning or an error about a
            // vanished file also counts as a failure. Only two outcomes are allowed: stored before
            // the stop, or refused because the perch is gone.
            const bool was_sent = deliver.code == 0 && deliver.err == "SENT:x\n";
            EXPECT_TRUE(was_sent || (deliver.code == 1 && deliver.err == "NO_PERCH:x\n"))
                << "exit " << deliver.code << ": " << deliver.err;
            sent += was_sent ? 1 : 0;
        }
        EXPECT_EQ(stop.code, 0) << stop.err;
        EXPECT_EQ(stop.err, "STOPPED:x\n");
        // A late delivery must not bring the folder back after the stop has removed it.
        EXPECT_FALSE(fs::exists(home.perch("x")));
        EXPECT_TRUE(fs::is_empty(home.nst() / "trash")) << "stop left a trash entry";
    }
    // Reported, not checked: how many deliveries win depends on the machine. The number in the
    // test report shows whether both outcomes were really met.
    RecordProperty("delivered", sent);
}

// --- limits -------------------------------------------------------------------

struct WatchLimitCase {
    const char* label;
    const char* setting;  // under /proc/sys/user, for the tool's user namespace alone
    const char* limit;
};

class WatchLimit : public ::testing::TestWithParam<WatchLimitCase> {};

TEST_P(WatchLimit, PollerThatCannotWatchCreatesNoPerch) {
    const WatchLimitCase& c = GetParam();
    // A user namespace of its own lowers the limit for the tool alone.
    const std::string lower = std::string("echo ") + c.limit + " > /proc/sys/user/" + c.setting;
    // Tries the same write first, since some systems do not allow user namespaces. -U creates one
    // and -r maps the caller to root inside it, which the write needs. A failure here skips the
    // test, as it says nothing about the tool.
    auto probe = process::Command("unshare").args({"-U", "-r", "sh", "-c", lower}).output();
    if (!probe.ok() || probe.value().exit_code() != 0) {
        GTEST_SKIP() << "no user namespace to lower the limit in";
    }
    ToolHome home;
    // The tool's own command line follows the script. sh -c takes the first word after it as $0
    // and the rest as $@, so exec replaces the shell with the tool under the lowered limit. The &&
    // keeps the tool from starting when the write fails.
    ToolRun run = home.run({"poll", "bird", "--setup"}, "", std::nullopt,
                           {"unshare", "-U", "-r", "sh", "-c", lower + " && exec \"$0\" \"$@\""});
    EXPECT_EQ(run.code, 1) << run.err;
    EXPECT_TRUE(contains(run.err, "inotify")) << run.err;
    // A perch without a working poller would accept messages that nobody is waiting for, so a
    // failed watch must leave none behind.
    EXPECT_FALSE(fs::exists(home.perch("bird")));
    ToolRun list = home.run({"list"});
    EXPECT_EQ(list.out, "");
    // Runs without the wrapper, under normal limits, and confirms from the sender's side that no
    // half-made perch takes the message.
    ToolRun deliver = home.run({"deliver", "bird", "s"}, "anyone there?\n");
    EXPECT_EQ(deliver.code, 1);
    EXPECT_EQ(deliver.err, "NO_PERCH:bird\n");
}

// The two rows fail at different steps. With 0 instances inotify cannot be opened at all, while
// with 1 watch it opens and the first watch fits, so the failure comes from needing a further one.
INSTANTIATE_TEST_SUITE_P(Limits, WatchLimit,
                         ::testing::Values(WatchLimitCase{"watches", "max_inotify_watches", "1"},
                                           WatchLimitCase{"instances", "max_inotify_instances",
                                                          "0"}),
                         test_support::CaseLabel());

TEST(Limits, RunningOutOfMemorySaysWhatRanOut) {
    ToolHome home;
    ASSERT_EQ(home.run({"setup", "bird"}).code, 0);
    // 64 MiB of address space cannot hold a 64 MiB body as it grows.
    ToolRun run = home.run({"deliver", "bird", "s"}, std::string(std::size_t{64} << 20, 'm'),
                           std::nullopt, {"sh", "-c", "ulimit -v 65536 && exec \"$0\" \"$@\""});
    // ulimit -v counts in KiB: 65536 times 1024 is 67108864 bytes, the same as 64 << 20. The
    // program's own code and libraries take part of that, so the body can never fit. Running out
    // has to end as an ordinary error with code 1, not as a crash.
    EXPECT_EQ(run.code, 1) << run.err;
    EXPECT_TRUE(contains(run.err, "error: out of memory")) << run.err;
    // The perch exists and the ids are fine, so only the failed read keeps the message out. No
    // partial file may remain.
    EXPECT_TRUE(fs::is_empty(home.perch("bird") / "inbox"));
}

}  // namespace
}  // namespace rook
