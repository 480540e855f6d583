#include "selftest/hostile_faults.hpp"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>

#include "base/io.hpp"
#include "base/retry.hpp"
#include "selftest/stand_in.hpp"

namespace selftest {
namespace {

using base::write_all;

constexpr std::size_t kMiB = std::size_t{1} << 20;

// What the flooding faults write: printable ASCII lines that hold no status
// marker or message text of any scenario test, so that a check can neither be
// satisfied nor broken by the flood itself.
std::string filler(std::size_t size) {
    constexpr std::string_view kLine =
        "~~~~ filler from a flooding tool ~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~\n";
    std::string bytes;
    bytes.reserve(size);
    while (bytes.size() + kLine.size() <= size) {
        bytes.append(kLine);
    }
    bytes.append(size - bytes.size(), '~');
    return bytes;
}

// Notes this process's id where the end-to-end test asked for it, if it did.
void record_own_pid() {
    const char* dir = std::getenv(kPidRecordDirVariable);
    if (dir == nullptr || *dir == '\0') {
        return;
    }
    const std::string path = std::string(dir) + "/" + std::to_string(::getpid());
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ::close(fd);
    }
}

}  // namespace

void report_tool_event(std::string_view line) {
    const char* fifo = std::getenv(kToolEventsVariable);
    if (fifo == nullptr || *fifo == '\0') {
        return;
    }
    // Without O_NONBLOCK the open would wait for a reader that may be gone.
    const int fd = ::open(fifo, O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return;
    }
    // One write of at most PIPE_BUF bytes: the reports of tools that run at
    // the same time never interleave.
    std::string report(line.substr(0, PIPE_BUF - 1));
    report += '\n';
    (void)base::retry_on_eintr([&] { return ::write(fd, report.data(), report.size()); });
    ::close(fd);
}

namespace {

// ---- Slow ----

int list_after_delay(const Invocation& call) {
    std::this_thread::sleep_for(kSlowListDelay);
    exec_stand_in(call.args);
}

// ---- Floods ----

// 128 MiB on each stream, written 1 MiB at a time, alternating between the
// streams: a reader that drains one stream to its end before it looks at the
// other leaves this tool blocked on a full pipe for ever. The stand-in's own
// output (the status marker among it) sits in the middle of each stream.
int flood_both_streams(const Invocation& call) {
    constexpr int kChunks = 128;
    const auto run = run_stand_in(call.args);
    const std::string chunk = filler(kMiB);
    for (int i = 0; i < kChunks; ++i) {
        if (i == kChunks / 2) {
            write_all(STDOUT_FILENO, run.stdout_bytes);
            write_all(STDERR_FILENO, run.stderr_bytes);
        }
        write_all(STDOUT_FILENO, chunk);
        write_all(STDERR_FILENO, chunk);
    }
    finish_like(run);
}

// `list` with 16 MiB after its normal (empty) standard output.
int flood_list_stdout(const Invocation& call) {
    const auto run = run_stand_in(call.args);
    write_all(STDOUT_FILENO, run.stdout_bytes);
    write_all(STDOUT_FILENO, filler(16 * kMiB));
    write_all(STDERR_FILENO, run.stderr_bytes);
    finish_like(run);
}

// A poller that waits for its messages and hands them over as usual (a child
// stand-in does that on the same standard output), while this process writes
// 1 MiB to a standard error that nobody reads. It blocks once the pipe is
// full, so the poller that the test watches never ends by itself.
int poll_stalled_on_stderr(const Invocation& call) {
    record_own_pid();
    const pid_t child = ::fork();
    if (child < 0) {
        return 125;
    }
    if (child == 0) {
        // The stand-in's own notes go elsewhere, or the full pipe would stall it too.
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (null < 0 || ::dup2(null, STDERR_FILENO) < 0) {
            _exit(126);
        }
        exec_stand_in(call.args);
    }
    write_all(STDERR_FILENO, filler(kMiB));
    int status = 0;
    (void)base::retry_on_eintr([&] { return ::waitpid(child, &status, 0); });
    return WIFEXITED(status) ? WEXITSTATUS(status) : 125;
}

// ---- Bytes that are not UTF-8 ----

// Each line of `bytes` framed by bytes that are not UTF-8 (0xFF before its
// text, a lone lead byte 0xC3 before its line end) and the whole stream framed
// by a stray 0xFE and a truncated sequence E2 82. A line's own text stays
// intact, and a stream that was empty no longer is.
std::string framed_by_invalid_utf8(std::string_view bytes) {
    std::string framed = "\xFE";
    while (!bytes.empty()) {
        const auto end = bytes.find('\n');
        const auto text = bytes.substr(0, end);
        framed += "\xFF";
        framed.append(text);
        framed += "\xC3";
        if (end == std::string_view::npos) {
            break;
        }
        framed += "\n";
        bytes.remove_prefix(end + 1);
    }
    framed += "\xE2\x82";
    return framed;
}

int invalid_utf8_everywhere(const Invocation& call) {
    const auto run = run_stand_in(call.args);
    write_all(STDOUT_FILENO, framed_by_invalid_utf8(run.stdout_bytes));
    write_all(STDERR_FILENO, framed_by_invalid_utf8(run.stderr_bytes));
    finish_like(run);
}

// `list` whose marker itself is broken: a stray 0xC0 before it, and the
// truncated sequence E2 80 between "No rooks" and its ".".
int list_marker_broken_by_invalid_utf8(const Invocation& call) {
    const auto run = run_stand_in(call.args);
    write_all(STDOUT_FILENO, run.stdout_bytes);
    write_all(STDERR_FILENO, "\xC0No rooks\xE2\x80.\n");
    finish_like(run);
}

// ---- Standard input closed ----

// Closes standard input before anything else and then does its work: the
// stand-in runs with descriptor 0 closed, so a command that reads a message
// body fails to read it.
int stdin_closed_at_once(const Invocation& call) {
    ::close(STDIN_FILENO);
    exec_stand_in(call.args);
}

// ---- Output pipes held open ----

// Leaves a grandchild behind that keeps standard output and standard error
// open until kOutputHoldTime after the tool itself has ended. The tool is the
// stand-in, run in place of this process as usual; the grandchild learns of
// its end through a pipe whose only write end the tool holds.
int output_held_by_grandchild(const Invocation& call) {
    int tool_alive[2];
    if (::pipe(tool_alive) != 0) {
        return 125;
    }
    const pid_t holder = ::fork();
    if (holder < 0) {
        return 125;
    }
    if (holder == 0) {
        ::close(tool_alive[1]);
        ::close(STDIN_FILENO);
        char byte;
        (void)base::retry_on_eintr([&] { return ::read(tool_alive[0], &byte, 1); });
        std::this_thread::sleep_for(kOutputHoldTime);
        _exit(0);
    }
    ::close(tool_alive[0]);
    exec_stand_in(call.args);  // keeps tool_alive[1] open until the tool ends
}

// ---- Pollers that never end ----

[[noreturn]] void wait_for_ever() {
    for (;;) {
        ::pause();
    }
}

// A poller that never ends by itself: it readies its id as "--setup" asks and
// says that it waits, then ignores every polite signal and the removal of its
// perch, together with a child of its own that does the same and holds the
// same pipes. Only SIGKILL ends them.
int poll_never_ends(const Invocation& call) {
    if (call.has("--setup")) {
        (void)run_stand_in({"setup", call.positional(0)});
    }
    for (const int ignored : {SIGTERM, SIGINT, SIGHUP}) {
        ::signal(ignored, SIG_IGN);
    }
    if (::fork() == 0) {
        wait_for_ever();
    }
    write_all(STDERR_FILENO, "WAITING:" + call.positional(0) + "\n");
    report_tool_event("waiting " + call.positional(0));
    wait_for_ever();
}

int deliver_fails(const Invocation&) {
    write_all(STDERR_FILENO, "delivery failed: the message store is unavailable\n");
    return 1;
}

// ---- Killed ----

int killed_by_sigkill(const Invocation&) {
    ::kill(::getpid(), SIGKILL);
    std::abort();  // not reached: SIGKILL cannot be caught
}

// ---- Processes left running ----

// How a process that the tool leaves behind is started, each in the way a
// real tool might leak one.
enum class Leak {
    child,               // a child in the tool's own process group
    own_session,         // a daemon in a session of its own
    own_session_stderr,  // the same, keeping the tool's standard error open
    double_fork,         // the classic daemon: fork, new session, fork again
};

// `sleep 300` in the calling process, its streams on /dev/null but for
// standard error when `keep_stderr`.
[[noreturn]] void become_sleeper(bool keep_stderr) {
    const int null = ::open("/dev/null", O_RDWR);
    for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        if (fd != STDERR_FILENO || !keep_stderr) {
            ::dup2(null, fd);
        }
    }
    ::execl("/bin/sleep", "sleep", "300", static_cast<char*>(nullptr));
    _exit(127);
}

// Leaves a process running as `leak` says, then does the command's work as
// the stand-in, which ends as usual.
int leave_process(const Invocation& call, Leak leak) {
    const pid_t child = ::fork();
    if (child < 0) {
        return 125;
    }
    if (child == 0) {
        if (leak != Leak::child) {
            ::setsid();
        }
        if (leak == Leak::double_fork) {
            if (::fork() != 0) {
                _exit(0);  // the grandchild is orphaned at once
            }
        }
        become_sleeper(leak == Leak::own_session_stderr);
    }
    if (leak == Leak::double_fork) {
        int status = 0;
        (void)base::retry_on_eintr([&] { return ::waitpid(child, &status, 0); });
    }
    exec_stand_in(call.args);
}

bool any_deliver(const Invocation& c) { return c.command() == "deliver"; }

bool any_call(const Invocation&) { return true; }

// clang-format off
const Fault kHostileFaults[] = {
    {"list-sleeps-61s", [](const Invocation& c) { return c.command() == "list"; }, list_after_delay},
    // Only native_deliver's deliver, which needs its marker and exit code
    // from the middle of the flood: 256 MiB per run is cost enough.
    {"deliver-floods-both-streams",
     [](const Invocation& c) { return c.is("deliver", 2) && c.positional(0) == "recvr"; },
     flood_both_streams},
    {"list-floods-stdout", [](const Invocation& c) { return c.command() == "list"; },
     flood_list_stdout},
    // Only the poller of the deferred-send test, the one test that never reads
    // its poller's standard error.
    {"poll-parent-stalls-on-stderr",
     [](const Invocation& c) { return c.is("poll", 1) && c.positional(0) == "parent"; },
     poll_stalled_on_stderr},
    {"invalid-utf8-everywhere", any_call, invalid_utf8_everywhere},
    {"list-marker-broken-by-invalid-utf8", [](const Invocation& c) { return c.command() == "list"; },
     list_marker_broken_by_invalid_utf8},
    {"stdin-closed-at-once", any_call, stdin_closed_at_once},
    // list, native_deliver's deliver and every poller: one test judged on a
    // run to completion of each kind of command, and all three poll tests.
    {"output-held-by-grandchild",
     [](const Invocation& c) {
         return c.command() == "list" || c.command() == "poll" ||
                (c.is("deliver", 2) && c.positional(0) == "recvr");
     },
     output_held_by_grandchild},
    {"killed-by-sigkill", any_call, killed_by_sigkill},
    // A run with these hangs in the two poll tests that wait for their poller.
    {"poll-never-ends", [](const Invocation& c) { return c.command() == "poll"; }, poll_never_ends},
    // With the deliveries of the two other poll tests failing as well, every
    // poll test fails instead of hanging, and native_poll_and_deliver leaves
    // its poller running when it fails.
    {"poll-never-ends-deliver-fails",
     [](const Invocation& c) {
         const bool poll_test_delivery = c.command() == "deliver" &&
                                         (c.positional(0) == "p2ptest" || c.positional(0) == "spooltest");
         return c.command() == "poll" || poll_test_delivery;
     },
     [](const Invocation& c) { return c.command() == "poll" ? poll_never_ends(c) : deliver_fails(c); }},
    // Every deliver leaves a `sleep 300` behind, in one way each.
    {"deliver-leaves-child", any_deliver, [](const Invocation& c) { return leave_process(c, Leak::child); }},
    {"deliver-leaves-daemon", any_deliver, [](const Invocation& c) { return leave_process(c, Leak::own_session); }},
    {"deliver-leaves-daemon-holding-stderr", any_deliver,
     [](const Invocation& c) { return leave_process(c, Leak::own_session_stderr); }},
    {"deliver-leaves-double-forked-daemon", any_deliver,
     [](const Invocation& c) { return leave_process(c, Leak::double_fork); }},
};
// clang-format on

}  // namespace

std::span<const Fault> hostile_faults() { return kHostileFaults; }

}  // namespace selftest
