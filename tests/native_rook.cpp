// Scenario tests of the rook tool. Every test runs the tool as a child process
// in a sandbox home of its own and judges its exit code, the status markers it
// writes to standard error, its standard output and the files it leaves.
//
// A test is a function written as `void <name>() {` at the start of a line; the
// registry is generated from those lines. Helpers here are file-local.

#include <chrono>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>

#include "base/shared_text.hpp"
#include "fixtures/checks.hpp"
#include "fixtures/files.hpp"
#include "fixtures/line_collector.hpp"
#include "fixtures/pause.hpp"
#include "fixtures/sandbox.hpp"
#include "fixtures/watch.hpp"
#include "harness/core/failure.hpp"
#include "process/command.hpp"
#include "runner/rook_bin_path.hpp"  // ROOK_BIN_PATH, fixed when this program is built

using fixtures::captured_text;
using fixtures::check;
using fixtures::check_contains;
using fixtures::check_exit;
using fixtures::check_not_contains;
using fixtures::fill;
using fixtures::SandboxHome;
using fixtures::started;
using fixtures::status_now;
using fixtures::status_within;
using harness::fail;
using namespace std::chrono_literals;

namespace {

// A fresh private home for the tool with the host agent's settings in place.
SandboxHome sandbox_home(std::source_location where = std::source_location::current()) {
    // The default argument is evaluated at each call of sandbox_home(), so `where` carries the
    // line of the test that asked for the sandbox. A location taken in here would name this helper
    // for every test.
    return fixtures::make_sandbox_home(ROOK_BIN_PATH, where);
}

// An invocation of the tool whose home is the sandbox.
process::Command rook_command(const std::filesystem::path& home) {
    // The home is what links one invocation to the next: a test that sets up a perch and then
    // delivers to it must pass the same home.path() both times.
    return fixtures::make_rook_command(ROOK_BIN_PATH, home);
}

// A run that only clears up after a test; its outcome is of no interest.
void best_effort(const process::Command& command) { (void)command.output(); }

// An invocation that leaves out the caller's own id: the session variable of
// the launching shell must not reach the tool.
process::Command without_own_id(const SandboxHome& home, std::initializer_list<std::string> args) {
    auto command = rook_command(home.path());
    // Each list entry becomes one argument, in list order: {"live", "commune", "hello"} adds three
    // arguments, not one joined string.
    for (const auto& argument : args) {
        command.arg(argument);
    }
    // The tests that expect "Could not determine your perch" depend on this. With an inherited id,
    // their result could change with the shell that started the test program.
    command.env_remove("ROOK_SESSION_ID");
    return command;
}

}  // namespace

// ---- Perch lifecycle -------------------------------------------------------

void native_list_empty() {
    auto home = sandbox_home();
    const auto out =
        started(rook_command(home.path()).arg("list").output(), "failed to run rook list");
    check_exit(out.exit_code(), 0, "list empty should exit 0");
    // The notice for people goes to standard error, so whoever reads the list from standard output
    // gets zero bytes when there is nothing to list.
    check(out.stdout_bytes.empty(), "list empty stdout should be empty");
    check_contains(captured_text(out.stderr_bytes), "No rooks.",
                   "list_empty stderr should contain 'No rooks.', got: {}");
}

void native_setup() {
    auto home = sandbox_home();
    const auto out = started(rook_command(home.path()).arg("setup").arg("testid").output(),
                             "failed to run rook setup testid");
    check_exit(out.exit_code(), 0, "setup should exit 0");
    check_contains(captured_text(out.stderr_bytes), "READY:testid",
                   "setup stderr should contain 'READY:testid', got: {}");
    // With an error_code, exists() does not throw when the lookup fails but returns false, so such
    // a failure shows up as this check's message.
    std::error_code ignored;
    // The id given to setup is the folder name below the rookery.
    // native_session_resume_skip_worker builds the same layout by hand, so a change of layout has
    // to be made in both tests.
    check(std::filesystem::exists(home.path() / ".nst/rookery/testid/ready", ignored),
          "assertion failed: home.path().join(\".nst/rookery/testid/ready\").exists()");
}

// Nothing is set up first: stopping an id that has no perch must still be answered with the
// STOPPED marker for that id. The exit code is not judged.
void native_stop_nonexistent() {
    auto home = sandbox_home();
    const auto out = started(rook_command(home.path()).arg("stop").arg("nosuchid").output(),
                             "failed to run rook stop nosuchid");
    check_contains(captured_text(out.stderr_bytes), "STOPPED:nosuchid",
                   "stop_nonexistent stderr should contain 'STOPPED:nosuchid', got: {}");
}

void native_stop_all() {
    auto home = sandbox_home();
    const auto out = started(rook_command(home.path()).arg("stop").arg("--all").output(),
                             "failed to run rook stop --all");
    check_exit(out.exit_code(), 0, "stop --all should exit 0");
    // The marker carries the word "all" in place of an id, and it must appear even though no perch
    // was set up in this home.
    check_contains(captured_text(out.stderr_bytes), "STOPPED:all",
                   "stop_all stderr should contain 'STOPPED:all', got: {}");
}

// ---- Sessions on an empty home ---------------------------------------------

void native_cleanup_session_empty() {
    auto home = sandbox_home();
    const auto out = started(rook_command(home.path()).arg("cleanup-session").output(),
                             "failed to run rook cleanup-session");
    // Having no session to clean up counts as success. The exit code is the whole judgement;
    // neither output stream is looked at.
    check_exit(out.exit_code(), 0, "cleanup-session empty should exit 0");
}

void native_session_resume_empty() {
    auto home = sandbox_home();
    const auto out = started(rook_command(home.path()).arg("session-resume").output(),
                             "failed to run rook session-resume");
    // As with cleanup-session, an empty home is no error. What the command prints when there are
    // perches is judged in native_session_resume_skip_worker.
    check_exit(out.exit_code(), 0, "session-resume empty should exit 0");
}

// ---- Delivery and reply ----------------------------------------------------

void native_deliver() {
    auto home = sandbox_home();
    (void)started(rook_command(home.path()).arg("setup").arg("recvr").output(),
                  "setup recvr failed");
    // The receiver comes first and the sender second, and the message body travels on standard
    // input. The setup above is needed: delivering to an id without a perch ends with NO_PERCH and
    // exit code 1, as native_deliver_no_target checks.
    const auto out = started(rook_command(home.path())
                                 .arg("deliver")
                                 .arg("recvr")
                                 .arg("senderid")
                                 .stdin_bytes("hello world\n")
                                 .output(),
                             "deliver failed");
    check_exit(out.exit_code(), 0, "deliver should exit 0");
    check_contains(captured_text(out.stderr_bytes), "SENT:recvr",
                   "deliver stderr should contain 'SENT:recvr', got: {}");
    // The checks are done by now, so a stop that goes wrong must not turn a passed test into a
    // failed one.
    best_effort(rook_command(home.path()).arg("stop").arg("recvr"));
}

void native_deliver_no_target() {
    auto home = sandbox_home();
    // Neither id was set up. The marker expected below names nosuchid, the receiver, and not
    // fromid, so a missing perch is reported for the receiving side.
    const auto out = started(rook_command(home.path())
                                 .arg("deliver")
                                 .arg("nosuchid")
                                 .arg("fromid")
                                 .stdin_bytes("msg\n")
                                 .output(),
                             "deliver_no_target failed");
    check_exit(out.exit_code(), 1, "deliver to nonexistent should exit 1");
    check_contains(captured_text(out.stderr_bytes), "NO_PERCH:nosuchid",
                   "deliver_no_target stderr should contain 'NO_PERCH:nosuchid', got: {}");
}

// Two perches are set up, and a message goes from "target" to "replier" so that there is something
// to answer. The reply then runs the other way. In both commands the receiver is the first
// argument: "deliver replier target" followed by "reply target replier".
void native_reply() {
    auto home = sandbox_home();
    (void)started(rook_command(home.path()).arg("setup").arg("replier").output());
    (void)started(rook_command(home.path()).arg("setup").arg("target").output());
    (void)started(rook_command(home.path())
                      .arg("deliver")
                      .arg("replier")
                      .arg("target")
                      .stdin_bytes("original message\n")
                      .output());
    const auto out = started(rook_command(home.path())
                                 .arg("reply")
                                 .arg("target")
                                 .arg("replier")
                                 .stdin_bytes("reply body\n")
                                 .output(),
                             "reply failed");
    const auto stderr_text = captured_text(out.stderr_bytes);
    // Either marker passes: REPLIED when the reply went out, or NO_MESSAGES when the tool found
    // nothing to answer. The exit code is left out of the judgement.
    const bool answered = stderr_text.find("REPLIED:") != std::string::npos ||
                          stderr_text.find("NO_MESSAGES:") != std::string::npos;
    // With two acceptable texts, a single check_contains does not fit. The condition is worked out
    // beforehand, and fill puts the captured text into the message.
    check(answered,
          fill("reply stderr should contain REPLIED or NO_MESSAGES, got: {}", {stderr_text}));
    best_effort(rook_command(home.path()).arg("stop").arg("replier"));
    best_effort(rook_command(home.path()).arg("stop").arg("target"));
}

// ---- Session resume over hand-made perches ---------------------------------

// The records of a normal perch and of its worker, byte for byte as the tool
// itself would write them.
static constexpr std::string_view kNormalPerchRecord =
    R"({"rook_id":"testbird","pid":999999,"mode":"listen","started":"2026-01-01T00:00:00Z","session_id":"test-session","state":"listener"})";
// It shares the pid and the session_id of the normal record and differs in two fields: the id ends
// in "-w1" and the state is "working" instead of "listener". Those two are therefore all the
// records offer for telling the worker apart. Keep the other fields equal when editing either one.
static constexpr std::string_view kWorkerPerchRecord =
    R"({"rook_id":"testbird-w1","pid":999999,"mode":"listen","started":"2026-01-01T00:00:00Z","session_id":"test-session","state":"working"})";

void native_session_resume_skip_worker() {
    auto home = sandbox_home();
    const auto rookery = home.path() / ".nst/rookery";
    fixtures::create_directories(rookery);
    // The views point at string literals and at the two static records, which outlive the loop, so
    // nothing has to be copied.
    const std::pair<std::string_view, std::string_view> perches[] = {
        {"testbird", kNormalPerchRecord},
        {"testbird-w1", kWorkerPerchRecord},
    };
    // Both perches get the same set of entries: an inbox folder, an empty ready file and
    // info.json. If the worker lacked one of them, it could be skipped for being incomplete, and
    // the test would no longer show that it is skipped for being a worker.
    for (const auto& [id, record] : perches) {
        const auto perch = rookery / id;
        fixtures::create_directories(perch / "inbox");
        fixtures::write_file(perch / "ready", "");
        fixtures::write_file(perch / "info.json", record);
    }
    const auto out =
        started(rook_command(home.path()).arg("session-resume").stdin_bytes("").output(),
                "failed to run rook session-resume");
    const auto stdout_text = captured_text(out.stdout_bytes);
    // "testbird" is also the start of "testbird-w1", so this check alone would pass on output that
    // lists nothing but the worker. It proves something only together with the next one: when
    // "testbird-w1" is absent, a "testbird" that is found cannot be part of it.
    check_contains(stdout_text, "testbird",
                   "session-resume should include normal perch 'testbird', got: {}");
    check_not_contains(stdout_text, "testbird-w1",
                       "session-resume should NOT include worker perch 'testbird-w1', got: {}");
}

// ---- Live polling ----------------------------------------------------------

void native_poll_and_deliver() {
    auto home = sandbox_home();
    // spawn, unlike output, returns while the child is still running, which lets the delivery
    // below happen during the poll. The --setup flag stands in for a separate setup command.
    auto poller = started(rook_command(home.path()).args({"poll", "p2ptest", "--setup"}).spawn(),
                          "failed to spawn poll");
    // Gives the poller time to start and make its perch. A delivery that came before the perch
    // existed would be answered with NO_PERCH instead of SENT.
    fixtures::pause(500ms);
    const auto delivered = started(rook_command(home.path())
                                       .arg("deliver")
                                       .arg("p2ptest")
                                       .arg("sender")
                                       .stdin_bytes("hello via tcp\n")
                                       .output(),
                                   "deliver failed");
    check_contains(captured_text(delivered.stderr_bytes), "SENT:p2ptest",
                   "deliver should confirm SENT:p2ptest, got: {}");
    // This returns once the poller has ended, so the test also relies on poll ending by itself
    // after it has received a message.
    const auto polled = started(poller.wait_with_output(), "failed to wait for poll");
    check_contains(captured_text(polled.stdout_bytes), "hello via tcp",
                   "poll should have received the message, got stdout: {}");
}

// Goes through three phases with one poller: it sits idle, a deferred send must leave it running
// and silent, and a normal send must then end it with both messages printed. The order matters,
// because the deferred message has to be waiting already when the normal one arrives.
void deferred_send_does_not_wake_idle_poll() {
    auto home = sandbox_home();
    auto poller = started(rook_command(home.path()).args({"poll", "parent", "--setup"}).spawn(),
                          "failed to spawn poll parent");
    // Taking the pipe out of the child object lets another thread read it, while this one keeps
    // `poller` for asking its status, killing it and waiting for it.
    auto poll_stdout = poller.take_stdout();
    // This must stop the test when the pipe is missing, since the optional is dereferenced below
    // without another look.
    check(poll_stdout.has_value(), "poll stdout missing");

    // The reader thread collects the poller's lines while it runs, into a
    // buffer that the test copies. On every failing path it is left to end by
    // itself when the poller's output ends; it then closes the pipe and lets
    // go of the buffer. Only on the passing path is it waited for, once the
    // poller has ended.
    auto output = std::make_shared<base::SharedText>();
    auto reader = fixtures::collect_lines(std::move(*poll_stdout), output);

    // Lets the poller reach its idle wait before anything is sent. A deferred message already
    // present when poll starts would be a different case from the one tested here.
    fixtures::pause(500ms);
    const auto deferred = started(rook_command(home.path())
                                      .arg("send")
                                      .arg("parent")
                                      .arg("notifier")
                                      .arg("--deferred")
                                      .stdin_bytes("DEFERRED_NOTICE\n")
                                      .output(),
                                  "rook send --deferred failed");
    check_exit(deferred.exit_code(), 0,
               fill("rook send --deferred should exit 0; stderr: {}",
                    {captured_text(deferred.stderr_bytes)}));

    // The time in which a wrong wake-up can show itself. Shortening it weakens the test: a poller
    // that woke after the pause would be missed by both checks that follow.
    fixtures::pause(1500ms);
    // status_now yields a value once the child has ended. Any end counts as a failure here, even a
    // successful one, because the deferred send was meant to leave the poller waiting.
    if (const auto early = status_now(poller)) {
        fail(fill("poll child exited early after deferred send (status: {}); stdout captured: {}",
                  {early->describe(), output->copy()}));
    }
    // Covers the other way to go wrong: a poller that keeps running but has already printed the
    // notice.
    check_not_contains(
        output->copy(), "DEFERRED_NOTICE",
        "deferred send must not wake idle poll, but stdout contained DEFERRED_NOTICE: {}");

    // The same receiver and sender as before, without --deferred, so that flag and the message
    // body are the only differences between the two sends.
    const auto normal = started(rook_command(home.path())
                                    .arg("send")
                                    .arg("parent")
                                    .arg("notifier")
                                    .stdin_bytes("REAL_MESSAGE\n")
                                    .output(),
                                "rook send failed");
    check_exit(
        normal.exit_code(), 0,
        fill("rook send (normal) should exit 0; stderr: {}", {captured_text(normal.stderr_bytes)}));

    // Looked at every 100 ms for 2 s from now; a poller that ends otherwise
    // than successfully fails the test at once.
    const auto woken = status_within(poller, 2s, 100ms);
    // No value means the poller was still running when the 2 s were up. It is killed and then
    // waited for before the failure is reported, so that it does not outlive the test. The results
    // of both calls are dropped, as the missing wake-up is what has to be reported.
    if (!woken) {
        (void)poller.kill();
        (void)poller.wait();
        // This call must not return: the code after the block dereferences `woken`, which is empty
        // here.
        fail(fill("normal send did not wake poll within 2 s; captured stdout: {}",
                  {output->copy()}));
    }
    if (!woken->success()) {
        fail(fill("poll should exit successfully; got: {}", {woken->describe()}));
    }

    // The end of the poller does not mean that its last lines have been collected, as they may
    // still be in the pipe. Copying the buffer before the reader is done could miss REAL_MESSAGE.
    reader.wait();
    const auto collected = output->copy();
    check_contains(collected, "REAL_MESSAGE",
                   "poll must deliver REAL_MESSAGE on normal send; got: {}");
    // Shows that the deferred message was held back and not dropped. Both texts must be in the
    // output, but their order is not checked.
    check_contains(collected, "DEFERRED_NOTICE",
                   "on wake, poll should drain all messages incl. deferred; got: {}");
}

void native_spool_fallback() {
    auto home = sandbox_home();
    (void)started(rook_command(home.path()).arg("setup").arg("spooltest").output(),
                  "setup spooltest failed");
    // No poll is running yet, so the message has to be kept until one starts. That is what sets
    // this test apart from native_poll_and_deliver, where the poller is started first.
    const auto delivered = started(rook_command(home.path())
                                       .arg("deliver")
                                       .arg("spooltest")
                                       .arg("sender2")
                                       .stdin_bytes("spooled message\n")
                                       .output(),
                                   "deliver to spooltest failed");
    check_exit(delivered.exit_code(), 0);
    // There is no --setup here, because the setup command above has already made the perch.
    auto poller = started(rook_command(home.path()).args({"poll", "spooltest"}).spawn(),
                          "failed to spawn poll for spool test");
    const auto polled = started(poller.wait_with_output(), "failed to wait for poll spool");
    const auto stdout_text = captured_text(polled.stdout_bytes);
    // Either the message body or the reply marker with the sender's id is enough. "sender2" is the
    // second argument of the delivery above, so the two must be changed together.
    const bool received = stdout_text.find("spooled message") != std::string::npos ||
                          stdout_text.find("__REPLY_TO__:sender2") != std::string::npos;
    check(received,
          fill("poll should have received the spooled message, got stdout: {}", {stdout_text}));
}

// ---- Identity resolution ---------------------------------------------------

void native_deliver_without_from_arg_resolution_error() {
    auto home = sandbox_home();
    (void)started(rook_command(home.path()).arg("setup").arg("targetid").output(), "setup failed");
    // The receiver has a perch and only the sender is left out. Without that setup, exit code 1
    // could just as well come from a missing receiver, as in native_deliver_no_target.
    const auto out = started(
        without_own_id(home, {"deliver", "targetid"}).stdin_bytes("test message\n").output(),
        "deliver without from failed");
    check_exit(out.exit_code(), 1, "deliver without from should exit 1 when resolution fails");
    const auto stderr_text = captured_text(out.stderr_bytes);
    check_contains(stderr_text, "Could not determine your perch",
                   "deliver without from stderr should contain resolution error, got: {}");
    // The hint names "rook send" although the command that was run is deliver.
    check_contains(stderr_text, "rook send", "error should contain command hint, got: {}");
    best_effort(rook_command(home.path()).arg("stop").arg("targetid"));
}

void native_deliver_with_both_args_backward_compat() {
    auto home = sandbox_home();
    (void)started(rook_command(home.path()).arg("setup").arg("recvbc").output(), "setup failed");
    // The counterpart of the test before: with the sender given as second argument, the tool must
    // not end in the error about the caller's perch.
    const auto out = started(rook_command(home.path())
                                 .arg("deliver")
                                 .arg("recvbc")
                                 .arg("frombc")
                                 .stdin_bytes("compat test\n")
                                 .output(),
                             "deliver with both args failed");
    check_exit(out.exit_code(), 0, "deliver with both args should exit 0");
    check_contains(captured_text(out.stderr_bytes), "SENT:recvbc",
                   "deliver with both args should succeed, got: {}");
    best_effort(rook_command(home.path()).arg("stop").arg("recvbc"));
}

void native_reply_without_my_id_resolution_error() {
    auto home = sandbox_home();
    // "sometarget" is never set up, and yet the expected error is about the caller. An unknown own
    // id must therefore be reported rather than the missing target.
    const auto out =
        started(without_own_id(home, {"reply", "sometarget"}).stdin_bytes("reply body\n").output(),
                "reply without my_id failed");
    check_exit(out.exit_code(), 1, "reply without my_id should exit 1 when resolution fails");
    check_contains(captured_text(out.stderr_bytes), "Could not determine your perch",
                   "reply without my_id should show resolution error, got: {}");
}

void native_send_without_from_resolution_error() {
    auto home = sandbox_home();
    // The same case as for reply, checked separately for send: one positional argument is read as
    // the target, and the sender stays unknown.
    const auto out =
        started(without_own_id(home, {"send", "sometarget"}).stdin_bytes("send body\n").output(),
                "send without from failed");
    check_exit(out.exit_code(), 1, "send without from should exit 1 when resolution fails");
    check_contains(captured_text(out.stderr_bytes), "Could not determine your perch",
                   "send without from should show resolution error, got: {}");
}

void native_reboot_without_id_resolution_error() {
    auto home = sandbox_home();
    // Here the id left out is the command's sole operand, so nothing follows "reboot" at all.
    const auto out = started(without_own_id(home, {"reboot"}).output(), "reboot without id failed");
    check_exit(out.exit_code(), 1, "reboot without id should exit 1 when resolution fails");
    check_contains(captured_text(out.stderr_bytes), "Could not determine your perch",
                   "reboot without id should show resolution error, got: {}");
}

void native_live_commune_without_self_id_resolution_error() {
    auto home = sandbox_home();
    const auto out =
        started(without_own_id(home, {"live", "commune", "hello"}).stdin_bytes("world").output(),
                "commune without self_id failed");
    const auto stderr_text = captured_text(out.stderr_bytes);
    // What is judged is that the arguments "live commune hello" are accepted in this form. The
    // exit code and the resolution error are left open, and both spellings of the usage line are
    // ruled out.
    check_not_contains(stderr_text, "Usage:",
                       "commune without self_id should not produce optkit usage error, got: {}");
    check_not_contains(stderr_text, "usage:",
                       "commune without self_id should not produce optkit usage error, got: {}");
}

void native_live_commune_with_explicit_id() {
    auto home = sandbox_home();
    (void)started(rook_command(home.path()).arg("setup").arg("communer").output(), "setup failed");
    // The caller's session variable is removed even though an id is given, so "communer" can reach
    // the tool through the argument and not through that variable.
    const auto out = started(without_own_id(home, {"live", "commune", "communer"})
                                 .stdin_bytes("my commune message")
                                 .output(),
                             "commune with explicit id failed");
    check_not_contains(captured_text(out.stderr_bytes), "Usage:",
                       "commune with explicit id should not produce usage error, got: {}");
    best_effort(rook_command(home.path()).arg("stop").arg("communer"));
}

void native_live_psyche_download_without_self_id_resolution_error() {
    auto home = sandbox_home();
    const auto out = started(without_own_id(home, {"live", "psyche-download"}).output(),
                             "psyche-download without self_id failed");
    check_exit(out.exit_code(), 1,
               "psyche-download without self_id should exit 1 when resolution fails");
    const auto stderr_text = captured_text(out.stderr_bytes);
    check_contains(stderr_text, "Could not determine your perch",
                   "psyche-download without self_id should show resolution error, got: {}");
    // Exit code 1 alone would not tell a rejected command line from an id that could not be found.
    // The two text checks together separate these cases.
    check_not_contains(stderr_text,
                       "Usage:", "psyche-download should not show optkit usage error, got: {}");
}

void native_live_signoff_with_true_as_first_arg() {
    auto home = sandbox_home();
    // "true" stands where an id could stand. The error expected below shows that it must not be
    // accepted as the caller's id: the tool still has to look for one and fail.
    const auto out =
        started(without_own_id(home, {"live", "signoff", "true"}).output(), "signoff true failed");
    check_exit(out.exit_code(), 1, "signoff true should exit 1 when resolution fails");
    const auto stderr_text = captured_text(out.stderr_bytes);
    check_contains(stderr_text, "Could not determine your perch",
                   "signoff true should attempt resolution and show error, got: {}");
    check_not_contains(stderr_text,
                       "Usage:", "signoff true should not show optkit usage error, got: {}");
}
