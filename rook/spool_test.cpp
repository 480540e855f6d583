/*
 * Checks the message format, the spool of one perch and the poller built on it. The first tests
 * encode, decode and format messages in memory, and the fixture tests then store and take messages
 * in a real perch folder within this process. The PollTool tests and those after them run the tool
 * as separate processes, so that concurrent senders, removed perches and interrupted hand-overs
 * are met as they occur in use. Those tests mostly wait for "WAITING:" on the poller's stderr, or
 * for its first output, before they act, which fixes the order of events.
 */
#include "rook/spool.hpp"

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <map>
#include <thread>

#include "rook/error.hpp"
#include "rook/perch.hpp"
#include "rook/tool_testing.hpp"
#include "test_support/case_label.hpp"

namespace rook {
namespace {

using test_support::PrintTo;

namespace fs = std::filesystem;
using testing::Poller;
using testing::ToolHome;

class MessageCoding : public ::testing::TestWithParam<Message> {};

// The comparison covers the sender and the deferred flag as well as the body.
TEST_P(MessageCoding, BodyComesBackByteForByte) {
    EXPECT_EQ(decode_message(encode_message(GetParam())), GetParam());
}

// The "bin" body needs its explicit length of 18, because it starts with a NUL byte and would
// otherwise be taken as empty. It also holds a line that looks like a header, which decoding must
// leave in the body.
INSTANTIATE_TEST_SUITE_P(
    Messages, MessageCoding,
    ::testing::Values(Message{"a", false, ""}, Message{"a", true, "hello\n"},
                      Message{"q\"uote\\back", false, "no line end"},
                      Message{"bin", false, std::string("\0\xff\n{\"from\":\"x\"}\n\r\n", 18)},
                      Message{"big", true, std::string(70000, 'z')}));

// Covers a missing line feed, each member missing, a flag of the wrong type, a header split across
// two lines, and senders that parse as JSON but are no valid ids: one with a line feed in it and
// an empty one.
TEST(MessageCoding, DamagedHeadersAreErrors) {
    for (std::string bad : {"", "no header line", "{\"from\":\"a\"}\nbody",
                            "{\"deferred\":false}\n", "{\"from\":\"a\",\"deferred\":\"no\"}\n",
                            "{\"from\":\n\"a\"}", "{\"from\":\"a\\nb\",\"deferred\":false}\nbody",
                            "{\"from\":\"\",\"deferred\":false}\n"}) {
        EXPECT_THROW(decode_message(bad), Error) << bad;
    }
}

struct FormatCase {
    std::string body;
    std::string shown;
};

// GoogleTest finds this by argument-dependent lookup and prints the body with its escapes visible.
void PrintTo(const FormatCase& c, std::ostream* out) { *out << ::testing::PrintToString(c.body); }

class PollerFormat : public ::testing::TestWithParam<FormatCase> {};

TEST_P(PollerFormat, BodyThenReplyLine) {
    EXPECT_EQ(format_for_poller(Message{"sender", false, GetParam().body}), GetParam().shown);
}

// A line feed is added only when the body lacks one at its end: "hi" and "hi\n" give the same
// text, an empty body gives a blank line, and "a\n\n" keeps both of its own.
INSTANTIATE_TEST_SUITE_P(Bodies, PollerFormat,
                         ::testing::Values(FormatCase{"hi\n", "hi\n__REPLY_TO__:sender\n"},
                                           FormatCase{"hi", "hi\n__REPLY_TO__:sender\n"},
                                           FormatCase{"", "\n__REPLY_TO__:sender\n"},
                                           FormatCase{"a\n\n", "a\n\n__REPLY_TO__:sender\n"}));

class SpooledMessages : public ::testing::Test {
protected:
    void SetUp() override {
        store_.create(new_perch_info("bird", 1, ""));
        // The folder is moved out of the temporary that find() returns and kept in the fixture,
        // because Spool holds only a reference to it.
        perch_.emplace(std::move(*store_.find("bird")));
    }

    // A new Spool for each call carries no state over, so what the tests see has to come from the
    // disk.
    Spool spool() const { return Spool(*perch_); }

    std::vector<std::string> bodies(const std::vector<SpooledMessage>& messages) {
        std::vector<std::string> result;
        for (const auto& m : messages) {
            result.push_back(m.message.body);
        }
        return result;
    }

    // Counts directory entries of any kind, subfolders included.
    std::size_t files_in(const fs::path& dir) {
        return static_cast<std::size_t>(
            std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
    }

    ToolHome home_;
    PerchStore store_{home_.rookery()};
    std::optional<PerchFolder> perch_;
};

// Twenty messages in quick succession test that the file names keep their order even when taken
// close together. Sorting by body would put "10" before "2", and every third message is deferred
// to show that the flag does not affect the order.
TEST_F(SpooledMessages, WaitingMessagesComeInArrivalOrder) {
    for (int n = 0; n < 20; ++n) {
        spool().store(Message{"s", n % 3 == 0, std::to_string(n)});
    }
    std::vector<std::string> expected;
    for (int n = 0; n < 20; ++n) {
        expected.push_back(std::to_string(n));
    }
    EXPECT_EQ(bodies(spool().waiting()), expected);
}

// A refused take must leave the deferred message where it was.
TEST_F(SpooledMessages, OnlyDeferredMessagesDoNotWake) {
    spool().store(Message{"s", true, "later"});
    EXPECT_FALSE(spool().take_if_awake().has_value());
    EXPECT_EQ(bodies(spool().waiting()), std::vector<std::string>{"later"});
}

TEST_F(SpooledMessages, NormalMessageTakesEverythingWaitingAndCommitRemovesIt) {
    spool().store(Message{"s", true, "first"});
    spool().store(Message{"t", false, "second"});
    std::optional<HandOver> hand_over = spool().take_if_awake();
    ASSERT_TRUE(hand_over.has_value());
    EXPECT_EQ(bodies(hand_over->messages()), (std::vector<std::string>{"first", "second"}));
    // One that arrives during the hand-over is not part of it.
    spool().store(Message{"u", false, "third"});
    // The third message was stored while this hand-over held the lock, in the same thread, so
    // storing must not wait for that lock. The commit then removes just the two messages listed
    // earlier.
    hand_over->commit();
    EXPECT_EQ(bodies(spool().waiting()), std::vector<std::string>{"third"});
    // An aside file left in the perch folder by store() would raise this count.
    EXPECT_EQ(files_in(home_.perch("bird")), 4u);  // inbox, senders, info.json, ready
}

TEST_F(SpooledMessages, HandOverEndedWithoutCommitLeavesTheMessagesWaitingInOrder) {
    spool().store(Message{"s", false, "one"});
    spool().store(Message{"s", true, "two"});
    // The HandOver is a temporary that ends with this statement, which releases the lock without a
    // commit. Otherwise the next take_if_awake() would block forever.
    ASSERT_TRUE(spool().take_if_awake().has_value());
    EXPECT_EQ(bodies(spool().waiting()), (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(bodies(spool().take_if_awake()->messages()),
              (std::vector<std::string>{"one", "two"}));
}

TEST_F(SpooledMessages, PollersOfOnePerchHandOverOneAtATime) {
    spool().store(Message{"s", false, "once"});
    std::optional<HandOver> first = spool().take_if_awake();
    ASSERT_TRUE(first.has_value());

    // A second poller with its own view of the perch waits for the first.
    std::atomic<bool> second_done{false};
    // Declared before the thread that writes to it. Locals are destroyed in reverse order, so the
    // jthread is joined first if an assertion leaves early.
    std::optional<HandOver> second;
    std::jthread other([&] {
        std::optional<PerchFolder> own_view = store_.find("bird");
        second = Spool(*own_view).take_if_awake();
        second_done = true;
    });
    // Gives the second poller time to reach the lock. On a slow machine the pause may be too short
    // to catch a fault, but it cannot make correct code fail.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(second_done) << "a second poller took the messages during a hand-over";
    first->commit();
    // commit() only deletes the files; the lock goes when the HandOver is destroyed. Without this
    // reset the join below would wait forever.
    first.reset();
    other.join();
    // The second poller lists the inbox after getting the lock, finds it empty and so has nothing
    // to take.
    EXPECT_FALSE(second.has_value()) << "a message was handed over twice";
}

// The note under a sender names the newest message and is kept apart for each sender. Polling
// removes the message but not the note, so a reply can still refer to it.
TEST_F(SpooledMessages, LastSenderRecordOutlivesThePolledMessage) {
    EXPECT_FALSE(spool().last_message_from("s").has_value());
    std::optional<std::string> first = spool().store(Message{"s", false, "one"});
    std::optional<std::string> second = spool().store(Message{"s", false, "two"});
    spool().store(Message{"other", false, "x"});
    EXPECT_EQ(spool().last_message_from("s"), second);
    EXPECT_NE(first, second);
    spool().take_if_awake()->commit();
    EXPECT_EQ(spool().last_message_from("s"), second);
    EXPECT_FALSE(spool().last_message_from("nobody").has_value());
}

TEST_F(SpooledMessages, DamagedMessageFileIsReportedByName) {
    testing::write_file(
        home_.perch("bird") / "inbox" / "00000000000000000001-0000000001-000000.msg", "junk");
    // A name without the message suffix is skipped, so only the junk .msg file may cause the
    // error.
    testing::write_file(home_.perch("bird") / "inbox" / "README.txt", "not a message, ignored");
    try {
        spool().waiting();
        FAIL() << "a damaged message was read";
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("00000000000000000001-0000000001-000000.msg"),
                  std::string::npos)
            << e.what();
    }
}

// perch_ was opened before the stop and still refers to the removed folder, as for a sender that a
// stop overtakes. store() has to report this as an empty result instead of an error, and must not
// bring the folder back.
TEST_F(SpooledMessages, StoringIntoAStoppedPerchReportsItGoneAndLeavesNothing) {
    ASSERT_EQ(store_.remove("bird").result, PerchStore::Removal::Result::removed);
    EXPECT_FALSE(spool().store(Message{"s", false, "lost?"}).has_value());
    EXPECT_FALSE(fs::exists(home_.perch("bird")));
    EXPECT_TRUE(fs::is_empty(home_.nst() / "trash"));
}

// --- the tool's poller, driven as a process ---------------------------------

// Distinct, position-dependent bytes, so that a torn or mixed body shows.
std::string body_for(int index, std::size_t size) {
    std::string body = "message " + std::to_string(index) + "\n";
    const char alphabet[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    for (std::size_t n = 0; n < size; ++n) {
        // 7 and 36 share no factor, so the pattern runs through all 36 characters before it
        // repeats. Index 0 gives 0, 7, e, l and index 1 gives 1, 8, f, m, so bodies with different
        // indexes below 36 differ at each position of the pattern.
        body += alphabet[(n * 7 + static_cast<std::size_t>(index)) % 36];
    }
    // The closing line feed means the poller adds none of its own, so the body can be compared as
    // it was sent.
    return body + "\n";
}

// Twelve senders run at once while pollers are started one after another. Each message has to
// arrive in exactly one poll, with its bytes intact.
TEST(PollTool, ConcurrentSendersReachARestartedPollerExactlyOnce) {
    // The sizes include zero and lie on both sides of 4096 and 65536.
    const std::vector<std::size_t> sizes = {0,     1,     100,    4095,   4096, 65535,
                                            65536, 70000, 131072, 200000, 3,    50000};
    ToolHome home;
    ASSERT_EQ(home.run({"setup", "sink"}).code, 0);

    // Has its full size before the threads start, so nothing moves in memory, and each thread
    // writes only its own element.
    std::vector<testing::ToolRun> sends(sizes.size());
    std::vector<std::jthread> senders;  // joined on every way out
    for (std::size_t n = 0; n < sizes.size(); ++n) {
        // `n` is captured by value because the loop goes on changing it. The rest is captured by
        // reference and declared earlier, so it outlives the threads.
        senders.emplace_back([&, n] {
            sends[n] = home.run({"send", "sink", "s" + std::to_string(n)},
                                body_for(static_cast<int>(n), sizes[n]));
        });
    }

    std::map<std::string, std::vector<std::string>> received;  // sender -> bodies
    std::size_t total = 0;
    int polls = 0;
    while (total < sizes.size()) {
        Poller poller(home, {"sink"});
        std::optional<int> code = poller.finish();
        // No code means that the poller did not end, which here would be a lost message.
        ASSERT_TRUE(code.has_value())
            << "poller still waiting; " << total << " of " << sizes.size() << " received";
        ASSERT_EQ(*code, 0) << poller.err_seen();
        ++polls;
        for (auto& message : testing::parse_poll_output(poller.out())) {
            received[message.from].push_back(std::move(message.body));
            ++total;
        }
    }
    // Joining comes before reading `sends`: a message can be received before its sender's thread
    // has stored the result.
    for (auto& sender : senders) {
        sender.join();
    }

    for (std::size_t n = 0; n < sizes.size(); ++n) {
        SCOPED_TRACE("sender s" + std::to_string(n));
        EXPECT_EQ(sends[n].code, 0) << sends[n].err;
        // operator[] adds an empty list for a sender that was never received, which the size check
        // then reports. With all twelve present, the count below also rules out unexpected
        // senders.
        const auto& bodies = received["s" + std::to_string(n)];
        ASSERT_EQ(bodies.size(), 1u);
        // EXPECT_TRUE instead of EXPECT_EQ keeps a failure from printing bodies of up to 200000
        // bytes.
        EXPECT_TRUE(bodies[0] == body_for(static_cast<int>(n), sizes[n])) << "body differs";
    }
    EXPECT_EQ(received.size(), sizes.size());
    // How many polls it takes depends on timing, since one poller may take several messages.
    EXPECT_GE(polls, 1);
    EXPECT_TRUE(fs::is_empty(home.perch("sink") / "inbox"));
}

TEST(PollTool, DeferredMessageWaitsForTheNextNormalOne) {
    ToolHome home;
    Poller poller(home, {"parent", "--setup"});
    // Only once the poller is known to wait do the sends test whether a deferred message wakes it.
    ASSERT_TRUE(poller.await_stderr("WAITING:parent")) << poller.err_seen();

    testing::ToolRun deferred =
        home.run({"send", "parent", "notifier", "--deferred"}, "DEFERRED_NOTICE\n");
    ASSERT_EQ(deferred.code, 0) << deferred.err;
    testing::ToolRun normal = home.run({"send", "parent", "notifier"}, "REAL_MESSAGE\n");
    ASSERT_EQ(normal.code, 0) << normal.err;

    // Had the deferred message woken the poller, it would have left with that
    // message alone and the normal one would still be waiting.
    ASSERT_EQ(poller.finish(), 0) << poller.err_seen();
    // The normal message releases the deferred one too, and the two come out in arrival order.
    EXPECT_EQ(poller.out(),
              "DEFERRED_NOTICE\n__REPLY_TO__:notifier\nREAL_MESSAGE\n__REPLY_TO__:notifier\n");
    EXPECT_TRUE(fs::is_empty(home.perch("parent") / "inbox"));
}

TEST(PollTool, DeferredMessageAlreadyWaitingDoesNotEndTheStart) {
    ToolHome home;
    ASSERT_EQ(home.run({"setup", "parent"}).code, 0);
    ASSERT_EQ(home.run({"send", "parent", "early", "--deferred"}, "held\n").code, 0);

    Poller poller(home, {"parent"});
    // The poller found only the deferred message and went to wait.
    ASSERT_TRUE(poller.await_stderr("WAITING:parent")) << poller.err_seen();
    ASSERT_EQ(home.run({"deliver", "parent", "late"}, "wake").code, 0);
    ASSERT_EQ(poller.finish(), 0);
    // "wake" was sent without a line feed, so the one before the reply line is the poller's.
    EXPECT_EQ(poller.out(), "held\n__REPLY_TO__:early\nwake\n__REPLY_TO__:late\n");
}

TEST(PollTool, SpooledMessageIsHandedOverWithoutWaiting) {
    ToolHome home;
    ASSERT_EQ(home.run({"setup", "spooltest"}).code, 0);
    ASSERT_EQ(home.run({"deliver", "spooltest", "sender2"}, "spooled message\n").code, 0);
    Poller poller(home, {"spooltest"});
    ASSERT_EQ(poller.finish(), 0);
    EXPECT_EQ(poller.out(), "spooled message\n__REPLY_TO__:sender2\n");
    // The missing WAITING line shows that the poller handed the message over before it would have
    // gone to wait.
    EXPECT_EQ(poller.err_seen().find("WAITING"), std::string::npos);
}

TEST(PollTool, MissingPerchWithoutSetupIsRefused) {
    ToolHome home;
    testing::ToolRun run = home.run({"poll", "ghost"});
    EXPECT_EQ(run.code, 1);
    EXPECT_NE(run.err.find("NO_PERCH:ghost"), std::string::npos) << run.err;
    // The refusal must not leave a new perch behind.
    EXPECT_FALSE(fs::exists(home.perch("ghost")));
}

struct RemovalCase {
    const char* label;
    void (*remove)(const ToolHome& home);
};

class PollerRemoval : public ::testing::TestWithParam<RemovalCase> {};

// The removal happens only after the poller has started to wait, so it must notice the change
// itself. It then ends with code 1 and prints nothing, because no message was handed over.
TEST_P(PollerRemoval, PollerEndsWhenItsPerchGoes) {
    ToolHome home;
    Poller poller(home, {"bird", "--setup"});
    ASSERT_TRUE(poller.await_stderr("WAITING:bird")) << poller.err_seen();
    GetParam().remove(home);
    std::optional<int> code = poller.finish();
    ASSERT_TRUE(code.has_value()) << "the poller kept waiting for a removed perch";
    EXPECT_EQ(*code, 1);
    EXPECT_EQ(poller.out(), "");
}

// In the last case the folder still exists under another name, so watching for its deletion alone
// would not be enough. An ASSERT in one of these lambdas leaves only the lambda and the test body
// goes on, but the test is still marked as failed.
INSTANTIATE_TEST_SUITE_P(
    Ways, PollerRemoval,
    ::testing::Values(
        RemovalCase{"stop",
                    [](const ToolHome& h) {
                        ASSERT_EQ(h.run({"stop", "bird"}).code, 0);
                    }},
        RemovalCase{"stop_all",
                    [](const ToolHome& h) {
                        ASSERT_EQ(h.run({"stop", "--all"}).code, 0);
                    }},
        RemovalCase{"home_removed", [](const ToolHome& h) { fs::remove_all(h.nst()); }},
        RemovalCase{"perch_renamed",
                    [](const ToolHome& h) { fs::rename(h.perch("bird"), h.nst() / "elsewhere"); }}),
    test_support::CaseLabel());

// Ends a poller in the middle of its hand-over: killed, or left without a
// reader so that its writes fail.
struct InterruptCase {
    const char* label;
    // Gets both the process and the read end of its output, so a case can act on either one.
    void (*interrupt)(process::Child& poller, std::optional<base::Fd>& reader);
};

class InterruptedHandOver : public ::testing::TestWithParam<InterruptCase> {};

// An interrupted hand-over must not have committed, so the message is still in the inbox and the
// next poller writes it from the beginning.
TEST_P(InterruptedHandOver, TheNextPollHandsTheMessageOverWhole) {
    ToolHome home;
    ASSERT_EQ(home.run({"setup", "bird"}).code, 0);
    // Far more than a pipe holds: the poller blocks in the middle of it.
    const std::string body = body_for(7, std::size_t{1} << 20);
    ASSERT_EQ(home.run({"send", "bird", "s"}, body).code, 0);

    auto spawned = home.command({"poll", "bird"}).spawn();
    ASSERT_TRUE(spawned.ok()) << spawned.error().message();
    process::Child poller = std::move(spawned).value();
    std::optional<base::Fd> reader = poller.take_stdout();
    ASSERT_TRUE(reader.has_value());
    // Nothing is read: once output shows up, the poller is stuck handing over.
    pollfd started{reader->get(), POLLIN, 0};
    // A result of 1 means that the pipe is ready, while 0 would be a timeout. The factor 1000
    // turns the watchdog's count into the milliseconds that poll() expects.
    ASSERT_EQ(::poll(&started, 1, static_cast<int>(testing::kWatchdog.count() * 1000)), 1);
    GetParam().interrupt(poller, reader);
    // The old poller has ended before the next one starts, so its lock is gone and the two cannot
    // overlap.
    ASSERT_TRUE(poller.wait().ok());

    Poller next(home, {"bird"});
    ASSERT_EQ(next.finish(), 0) << "the message was lost: " << next.err_seen();
    EXPECT_TRUE(next.out() == body + "__REPLY_TO__:s\n") << "the body came back changed";
    // An empty inbox shows that the second hand-over, unlike the first, was committed.
    EXPECT_TRUE(fs::is_empty(home.perch("bird") / "inbox"));
}

// SIGKILL leaves the poller no chance to clean up, so the message can survive only if nothing was
// deleted before it was written out.
INSTANTIATE_TEST_SUITE_P(
    Ways, InterruptedHandOver,
    ::testing::Values(InterruptCase{"sigkill",
                                    [](process::Child& poller, std::optional<base::Fd>&) {
                                        ASSERT_EQ(::kill(poller.pid(), SIGKILL), 0);
                                    }},
                      InterruptCase{"sigterm",
                                    [](process::Child& poller, std::optional<base::Fd>&) {
                                        ASSERT_EQ(::kill(poller.pid(), SIGTERM), 0);
                                    }},
                      InterruptCase{"reader_gone",
                                    [](process::Child&, std::optional<base::Fd>& reader) {
                                        // Closes the read end, so the poller's blocked write fails
                                        // instead of waiting on.
                                        reader.reset();
                                    }}),
    test_support::CaseLabel());

}  // namespace

// Shows a message in test names by its fields, not its raw bytes.
void PrintTo(const Message& message, std::ostream* out) {
    *out << ::testing::PrintToString(message.from) << (message.deferred ? " deferred " : " ")
         << ::testing::PrintToString(message.body);
}

}  // namespace rook
