// fault_rook: a rook that misbehaves on purpose, so that the end-to-end
// self-tests can show which scenario test catches which fault.
//
// The environment variable ROOK_FAULT names one fault. Without it, or when the
// fault does not concern the command at hand, this program replaces itself
// with the stand-in tool, given the same arguments, and is fully transparent.
// Otherwise it misbehaves in the one way the fault names, mostly by running
// the stand-in as a child and changing what it wrote or how it ended.
//
// Several scenario tests share a command, so a fault that must fail exactly
// one test is scoped by argument values (see the comment at each fault). The
// faults of a hostile tool, which may fail many tests at once, are in
// hostile_faults.cpp.

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "base/io.hpp"
#include "selftest/call_log.hpp"
#include "selftest/hostile_faults.hpp"
#include "selftest/invocation.hpp"
#include "selftest/stand_in.hpp"

namespace {

using base::write_all;
using selftest::exec_stand_in;
using selftest::Fault;
using selftest::finish_like;
using selftest::Invocation;
using selftest::run_stand_in;
using namespace std::chrono_literals;

constexpr std::string_view kResolutionError = "Could not determine your perch";

[[noreturn]] void refuse(const std::string& why) {
    std::fprintf(stderr, "fault_rook: %s\n", why.c_str());
    // The process layer's launcher thread, if started, only waits for work.
    std::exit(125);  // NOLINT(concurrency-mt-unsafe)
}

std::string env_or_empty(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// The tool's data folder, as the stand-in finds it.
std::filesystem::path nst_home() {
    if (const auto nst = env_or_empty("NST_HOME"); !nst.empty()) {
        return nst;
    }
    if (const auto home = env_or_empty("HOME"); !home.empty()) {
        return std::filesystem::path(home) / ".nst";
    }
    refuse("neither NST_HOME nor HOME is set");
}

std::filesystem::path rookery() { return nst_home() / "rookery"; }

bool has_perch(const std::string& id) {
    std::error_code ignored;
    return std::filesystem::exists(rookery() / id, ignored);
}

// The ids of all perch folders, sorted; none when there is no rookery.
std::vector<std::string> perch_ids() {
    std::vector<std::string> ids;
    std::error_code error;
    for (std::filesystem::directory_iterator it(rookery(), error), end; !error && it != end;
         it.increment(error)) {
        if (it->is_directory()) {
            ids.push_back(it->path().filename().string());
        }
    }
    std::sort(ids.begin(), ids.end());
    return ids;
}

void pass_stdout(const process::Output& run) { write_all(STDOUT_FILENO, run.stdout_bytes); }
void pass_stderr(const process::Output& run) { write_all(STDERR_FILENO, run.stderr_bytes); }

// Runs the stand-in, passes on its standard output and its end, but shows
// `text` on standard error in place of what the stand-in wrote there.
[[noreturn]] void stand_in_with_stderr(const Invocation& call, std::string_view text) {
    const auto run = run_stand_in(call.args);
    pass_stdout(run);
    write_all(STDERR_FILENO, text);
    finish_like(run);
}

// Runs the stand-in, passes on both streams and exits with `code`.
int stand_in_exiting(const Invocation& call, int code) {
    const auto run = run_stand_in(call.args);
    pass_stdout(run);
    pass_stderr(run);
    return code;
}

// Standard output with every line that holds `text` left out.
std::string drop_lines_with(std::string_view bytes, std::string_view text) {
    std::string kept;
    while (!bytes.empty()) {
        const auto end = bytes.find('\n');
        const auto line = bytes.substr(0, end == std::string_view::npos ? bytes.size() : end + 1);
        if (line.find(text) == std::string_view::npos) {
            kept.append(line);
        }
        bytes.remove_prefix(line.size());
    }
    return kept;
}

// How many calls list-fails-first-calls fails: ROOK_FAULT_FAILURES, else 1.
std::size_t failures_wanted() {
    const std::string text = env_or_empty("ROOK_FAULT_FAILURES");
    if (text.empty()) {
        return 1;
    }
    if (text.find_first_not_of("0123456789") != std::string::npos || text.size() > 4) {
        refuse("ROOK_FAULT_FAILURES must be a whole number below 10000, not '" + text + "'");
    }
    return std::stoul(text);
}

// Whether this call is one of the first `wanted` calls of `command` that
// the folder ROOK_FAULT_STATE has counted; counts it when it is.
bool failed_call_counted(const std::string& command, std::size_t wanted) {
    const std::string state = env_or_empty("ROOK_FAULT_STATE");
    if (state.empty()) {
        refuse("this fault needs ROOK_FAULT_STATE, a folder that outlives the test's home");
    }
    const std::string marks = state + "/" + command + "-failed-";
    for (std::size_t n = 1; n <= wanted; ++n) {
        const std::string mark = marks + std::to_string(n);
        const int fd = ::open(mark.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) {
            ::close(fd);
            return true;
        }
        if (errno != EEXIST) {
            refuse("cannot make '" + mark + "': " + std::generic_category().message(errno));
        }
    }
    return false;
}

// What a standard stream of this process is, as fstat tells it.
std::string stream_kind(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        return "closed";
    }
    if (S_ISFIFO(info.st_mode)) {
        return "pipe";
    }
    if (S_ISREG(info.st_mode)) {
        return "regular file";
    }
    if (S_ISCHR(info.st_mode)) {
        return "character device";
    }
    if (S_ISSOCK(info.st_mode)) {
        return "socket";
    }
    return "other";
}

const Fault kFaults[] = {
    // ---- Perch lifecycle ----
    {"setup-no-marker", [](const Invocation& c) { return c.is("setup", 1); },
     // Other tests run setup too, but none of them looks at its output.
     [](const Invocation& c) -> int {
         stand_in_with_stderr(c, "setting up " + c.positional(0) + "\nperch ready\n");
     }},
    {"setup-marker-on-stdout", [](const Invocation& c) { return c.is("setup", 1); },
     [](const Invocation& c) -> int {
         const auto run = run_stand_in(c.args);
         pass_stdout(run);
         write_all(STDOUT_FILENO, run.stderr_bytes);
         finish_like(run);
     }},
    {"setup-exit1", [](const Invocation& c) { return c.is("setup", 1); },
     [](const Invocation& c) { return stand_in_exiting(c, 1); }},
    // Scoped to "testid": the delivery tests need the ready file of their own
    // perches, and only native_setup sets up "testid".
    {"setup-testid-no-ready-file",
     [](const Invocation& c) { return c.is("setup", 1) && c.positional(0) == "testid"; },
     [](const Invocation& c) -> int {
         const auto run = run_stand_in(c.args);
         std::error_code ignored;
         std::filesystem::remove_all(rookery() / "testid" / "ready", ignored);
         pass_stdout(run);
         pass_stderr(run);
         finish_like(run);
     }},
    // Shows where the tool's home is, in place of the ready marker: a failed
    // native_setup then reports the sandbox path in its message.
    {"setup-home-in-error",
     [](const Invocation& c) { return c.is("setup", 1) && c.positional(0) == "testid"; },
     [](const Invocation& c) -> int {
         stand_in_with_stderr(c, "set up testid under " + env_or_empty("HOME") + "\n");
     }},
    // Only for an id without a perch; the clean-up stops of other tests stop
    // perches that exist and discard the result anyway.
    {"stop-missing-no-marker",
     [](const Invocation& c) { return c.is("stop", 1) && !has_perch(c.positional(0)); },
     [](const Invocation& c) -> int {
         stand_in_with_stderr(c, "no perch named " + c.positional(0) + "\n");
     }},
    {"stop-all-exit1", [](const Invocation& c) { return c.command() == "stop" && c.has("--all"); },
     [](const Invocation& c) { return stand_in_exiting(c, 1); }},
    {"list-stdout-newline", [](const Invocation& c) { return c.command() == "list"; },
     [](const Invocation& c) -> int {
         const auto run = run_stand_in(c.args);
         pass_stdout(run);
         write_all(STDOUT_FILENO, "\n");
         pass_stderr(run);
         finish_like(run);
     }},
    {"list-no-marker", [](const Invocation& c) { return c.command() == "list"; },
     [](const Invocation& c) -> int { stand_in_with_stderr(c, "No rooks\n"); }},
    // Bytes a report must carry whatever they are, in place of list's marker:
    // ESC, NUL, bytes that are not UTF-8, the end of a CDATA section and markup.
    {"list-hostile-bytes", [](const Invocation& c) { return c.command() == "list"; },
     [](const Invocation& c) -> int {
         using namespace std::string_literals;
         stand_in_with_stderr(c,
                              "\x1b[31mNo rooks\x1b[0m\0 \xff\xfe ]]> <b>&amp;\n2nd ]]> line\n"s);
     }},
    // A rare fault, for runs with --repeat: about one list in three leaves
    // out its marker, drawn afresh by each call, as a race would.
    {"list-fails-one-in-three", [](const Invocation& c) { return c.command() == "list"; },
     [](const Invocation& c) -> int {
         if (std::random_device()() % 3 != 0) {
             exec_stand_in(c.args);
         }
         stand_in_with_stderr(c, "No rooks\n");
     }},
    // A flake that runs can count on: the first N lists fail (N from
    // ROOK_FAULT_FAILURES, 1 when unset) and every later one passes. The count
    // is kept in the folder ROOK_FAULT_STATE, outside the home, since each
    // attempt of a test gets a fresh home; one file per failed call, made
    // with O_EXCL, so concurrent calls count each call once.
    {"list-fails-first-calls", [](const Invocation& c) { return c.command() == "list"; },
     [](const Invocation& c) -> int {
         if (failed_call_counted("list", failures_wanted())) {
             stand_in_with_stderr(c, "No rooks\n");
         }
         exec_stand_in(c.args);
     }},
    {"list-killed-by-signal", [](const Invocation& c) { return c.command() == "list"; },
     [](const Invocation&) -> int {
         ::kill(::getpid(), SIGKILL);
         refuse("survived SIGKILL");
     }},

    // ---- Delivery and reply ----
    // Scoped to "recvr": the other deliveries check their own markers.
    {"deliver-recvr-no-marker",
     [](const Invocation& c) { return c.is("deliver", 2) && c.positional(0) == "recvr"; },
     [](const Invocation& c) -> int { stand_in_with_stderr(c, "delivered to recvr\n"); }},
    {"deliver-missing-exit2", [](const Invocation& c) { return c.command() == "deliver"; },
     [](const Invocation& c) -> int {
         const auto run = run_stand_in(c.args);
         pass_stdout(run);
         pass_stderr(run);
         const bool refused = run.status.exited() && run.exit_code() == 1 &&
                              run.stderr_bytes.find("NO_PERCH:") != std::string::npos;
         if (refused) {
             return 2;
         }
         finish_like(run);
     }},
    // Only the reply that names its own id; the identity test replies without.
    {"reply-no-marker", [](const Invocation& c) { return c.is("reply", 2); },
     [](const Invocation& c) -> int { stand_in_with_stderr(c, "reply stored\n"); }},

    // ---- Live polling ----
    // Stores the deferred message as a normal one, which wakes the poller.
    {"send-deferred-wakes-poller",
     [](const Invocation& c) { return c.command() == "send" && c.has("--deferred"); },
     [](const Invocation& c) -> int { exec_stand_in(c.without("--deferred")); }},
    // Refuses the deferred send. The poller that the failed test leaves
    // behind stops by itself once the test's sandbox is removed.
    {"send-deferred-exit1",
     [](const Invocation& c) { return c.command() == "send" && c.has("--deferred"); },
     [](const Invocation&) -> int {
         write_all(STDERR_FILENO, "deferred queue unavailable\n");
         return 1;
     }},
    // The wake limit is 2 s; only the deferred-send test has one. A wake
    // 2.5 s late misses it however fast the machine; one 1 s late meets it
    // with a second to spare for starting processes and for the test's
    // 100 ms checks, which a machine ten times slower than usual still has.
    {"poll-wake-late-2500ms", [](const Invocation& c) { return c.command() == "poll"; },
     [](const Invocation& c) -> int {
         const auto run = run_stand_in(c.args);
         std::this_thread::sleep_for(2500ms);
         pass_stdout(run);
         pass_stderr(run);
         finish_like(run);
     }},
    {"poll-wake-late-1000ms", [](const Invocation& c) { return c.command() == "poll"; },
     [](const Invocation& c) -> int {
         const auto run = run_stand_in(c.args);
         std::this_thread::sleep_for(1000ms);
         pass_stdout(run);
         pass_stderr(run);
         finish_like(run);
     }},
    // Readies the id as "--setup" asks, then ends at once. Scoped to "parent":
    // the poller of native_poll_and_deliver would miss its message too.
    {"poll-parent-exits-early",
     [](const Invocation& c) { return c.is("poll", 1) && c.positional(0) == "parent"; },
     [](const Invocation& c) -> int {
         (void)run_stand_in({"setup", c.positional(0)});
         return 0;
     }},
    // The other poll tests ignore the poller's exit code.
    {"poll-exit3-after-wake", [](const Invocation& c) { return c.command() == "poll"; },
     [](const Invocation& c) { return stand_in_exiting(c, 3); }},
    {"poll-drops-deferred", [](const Invocation& c) { return c.command() == "poll"; },
     [](const Invocation& c) -> int {
         const auto run = run_stand_in(c.args);
         write_all(STDOUT_FILENO, drop_lines_with(run.stdout_bytes, "DEFERRED_NOTICE"));
         pass_stderr(run);
         finish_like(run);
     }},
    // A reader that stops at the first line that is not UTF-8 sees nothing;
    // one that decodes the whole output with replacement still finds the text.
    {"poll-invalid-utf8-first-line", [](const Invocation& c) { return c.command() == "poll"; },
     [](const Invocation& c) -> int {
         write_all(STDOUT_FILENO, "\xff\xfe poll started\n");
         const auto run = run_stand_in(c.args);
         pass_stdout(run);
         pass_stderr(run);
         finish_like(run);
     }},
    {"poll-crlf-line-ends", [](const Invocation& c) { return c.command() == "poll"; },
     [](const Invocation& c) -> int {
         const auto run = run_stand_in(c.args);
         std::string converted;
         for (const char ch : run.stdout_bytes) {
             if (ch == '\n') {
                 converted.push_back('\r');
             }
             converted.push_back(ch);
         }
         write_all(STDOUT_FILENO, converted);
         pass_stderr(run);
         finish_like(run);
     }},
    // Finds the held messages and ends without handing them over. Scoped to a
    // poll without "--setup": only the spool test starts a poller for an id
    // that was set up before, to collect what is held for it.
    {"poll-spool-never-handed-over",
     [](const Invocation& c) { return c.command() == "poll" && !c.has("--setup"); },
     [](const Invocation& c) -> int {
         const auto run = run_stand_in(c.args);
         pass_stderr(run);
         return 0;
     }},

    // ---- Sessions ----
    // Names every perch folder, workers included.
    {"session-resume-lists-worker",
     [](const Invocation& c) { return c.command() == "session-resume"; },
     [](const Invocation&) -> int {
         std::string listing;
         for (const auto& id : perch_ids()) {
             listing += id + "\n";
         }
         write_all(STDOUT_FILENO, listing);
         return 0;
     }},
    // Takes every perch of a session that has a worker for a worker, so it
    // names nothing under its heading.
    {"session-resume-omits-normal",
     [](const Invocation& c) { return c.command() == "session-resume"; },
     [](const Invocation&) -> int {
         write_all(STDOUT_FILENO, "perches to resume:\n");
         return 0;
     }},
    {"session-resume-names-on-stderr",
     [](const Invocation& c) { return c.command() == "session-resume"; },
     [](const Invocation& c) -> int {
         const auto run = run_stand_in(c.args);
         write_all(STDERR_FILENO, run.stdout_bytes);
         pass_stderr(run);
         finish_like(run);
     }},
    {"cleanup-session-exit1-empty",
     [](const Invocation& c) { return c.command() == "cleanup-session" && perch_ids().empty(); },
     [](const Invocation&) -> int {
         write_all(STDERR_FILENO, "nothing to clean up\n");
         return 1;
     }},

    // ---- Identity resolution ----
    {"reboot-lowercase-resolution-error", [](const Invocation& c) { return c.is("reboot", 0); },
     [](const Invocation&) -> int {
         write_all(STDERR_FILENO, "error: could not determine your perch\n");
         return 1;
     }},
    // Only the send that leaves out the sender.
    {"send-no-sender-exit2", [](const Invocation& c) { return c.is("send", 1); },
     [](const Invocation& c) -> int {
         const auto run = run_stand_in(c.args);
         pass_stdout(run);
         pass_stderr(run);
         if (run.status.exited() && run.exit_code() == 1) {
             return 2;
         }
         finish_like(run);
     }},
    {"live-signoff-usage-error",
     [](const Invocation& c) { return c.command() == "live" && c.positional(0) == "signoff"; },
     [](const Invocation&) -> int {
         write_all(STDERR_FILENO,
                   std::string(kResolutionError) + "\nUsage: rook live signoff [SELF_ID]\n");
         return 1;
     }},
    // Only when the argument names no perch: commune with an explicit id passes.
    {"live-commune-lowercase-usage",
     [](const Invocation& c) {
         return c.command() == "live" && c.positional(0) == "commune" &&
                !has_perch(c.positional(1));
     },
     [](const Invocation&) -> int {
         write_all(STDERR_FILENO, "usage: rook live commune <SELF_ID> [MESSAGE]\n");
         return 2;
     }},
    {"deliver-no-send-hint", [](const Invocation& c) { return c.is("deliver", 1); },
     [](const Invocation&) -> int {
         write_all(STDERR_FILENO, std::string(kResolutionError) + "\n");
         return 1;
     }},
    // Takes a present ROOK_SESSION_ID as the caller's own id, even when no
    // perch matches it. Harmless as long as the variable never reaches the
    // tool in the identity tests.
    {"identity-trust-session-env",
     [](const Invocation& c) {
         const bool lacks_own_id = c.is("deliver", 1) || c.is("send", 1) || c.is("reply", 1);
         return lacks_own_id && !env_or_empty("ROOK_SESSION_ID").empty();
     },
     [](const Invocation& c) -> int {
         auto args = c.args;
         const auto first = std::find(args.begin() + 1, args.end(), c.positional(0));
         args.insert(first + 1, env_or_empty("ROOK_SESSION_ID"));
         exec_stand_in(args);
     }},

    // ---- Kept failures ----
    // Hands back what it was given, with bytes no terminal or shell should
    // take as they are: its standard input on standard output, its
    // arguments on standard error, each followed by ESC, NUL, a byte that is
    // not UTF-8 and a quote; exits 3. No scenario test calls a command this
    // way: the tests of --keep-failed run it with arguments of their own.
    {"echo-hostile", [](const Invocation&) { return true; },
     [](const Invocation& c) -> int {
         using namespace std::string_literals;
         std::string input;
         (void)base::read_all(STDIN_FILENO, input);
         const std::string tail = "\x1b[31m\0\xff'$(x)\n"s;
         write_all(STDOUT_FILENO, input + tail);
         std::string args;
         for (const auto& arg : c.args) {
             args += arg + "|";
         }
         write_all(STDERR_FILENO, args + tail);
         return 3;
     }},
    // Says on standard error what its standard streams are (a tool may
    // buffer or refuse to run by what they are), then goes on as the
    // stand-in; a list then exits 3, which the list tests report.
    {"report-streams", [](const Invocation&) { return true; },
     [](const Invocation& c) -> int {
         write_all(STDERR_FILENO, "fault_rook: standard input: " + stream_kind(STDIN_FILENO) +
                                      ", standard output: " + stream_kind(STDOUT_FILENO) +
                                      ", standard error: " + stream_kind(STDERR_FILENO) + "\n");
         if (c.command() == "list") {
             return 3;
         }
         exec_stand_in(c.args);
     }},
};

const Fault& find_fault(std::string_view name) {
    const std::span<const Fault> tables[] = {kFaults, selftest::hostile_faults()};
    for (const auto& table : tables) {
        for (const auto& fault : table) {
            if (fault.name == name) {
                return fault;
            }
        }
    }
    std::string known;
    for (const auto& table : tables) {
        for (const auto& fault : table) {
            known += "\n  " + std::string(fault.name);
        }
    }
    refuse("unknown fault '" + std::string(name) + "' in ROOK_FAULT; known faults:" + known);
}

// "run ARGS...", the arguments joined by spaces.
std::string run_report(const Invocation& call) {
    std::string report = "run";
    for (const auto& arg : call.args) {
        report += " " + arg;
    }
    return report;
}

}  // namespace

int main(int argc, char** argv) {
    const Invocation call{std::vector<std::string>(argv + 1, argv + argc)};
    selftest::report_tool_event(run_report(call));
    selftest::log_call_if_asked(call);
    const auto name = env_or_empty("ROOK_FAULT");
    if (name.empty()) {
        exec_stand_in(call.args);
    }
    const Fault& fault = find_fault(name);
    if (!fault.concerns(call)) {
        exec_stand_in(call.args);
    }

    // A reader that hangs up early must not turn into a death by SIGPIPE.
    ::signal(SIGPIPE, SIG_IGN);
    return fault.misbehave(call);
}
