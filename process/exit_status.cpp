/*
 * Decodes the raw wait status of a child with the wait macros and turns it into text. Exit code
 * and signal are each guarded by their own test, because the macros give meaningful values only
 * for the matching kind of end. The description builds on those accessors and on the signal name
 * table.
 */
#include "process/exit_status.hpp"

#include <sys/wait.h>

#include <csignal>

namespace process {

std::string_view signal_name(int signal_number) noexcept {
    // Aliases share a number on Linux (SIGIO and SIGPOLL, SIGABRT and SIGIOT), so adding the
    // second name as a case would not compile.
    switch (signal_number) {
        case SIGHUP: return "SIGHUP";
        case SIGINT: return "SIGINT";
        case SIGQUIT: return "SIGQUIT";
        case SIGILL: return "SIGILL";
        case SIGTRAP: return "SIGTRAP";
        case SIGABRT: return "SIGABRT";
        case SIGBUS: return "SIGBUS";
        case SIGFPE: return "SIGFPE";
        case SIGKILL: return "SIGKILL";
        case SIGUSR1: return "SIGUSR1";
        case SIGSEGV: return "SIGSEGV";
        case SIGUSR2: return "SIGUSR2";
        case SIGPIPE: return "SIGPIPE";
        case SIGALRM: return "SIGALRM";
        case SIGTERM: return "SIGTERM";
        case SIGCHLD: return "SIGCHLD";
        case SIGCONT: return "SIGCONT";
        case SIGSTOP: return "SIGSTOP";
        case SIGTSTP: return "SIGTSTP";
        case SIGTTIN: return "SIGTTIN";
        case SIGTTOU: return "SIGTTOU";
        case SIGURG: return "SIGURG";
        case SIGXCPU: return "SIGXCPU";
        case SIGXFSZ: return "SIGXFSZ";
        case SIGVTALRM: return "SIGVTALRM";
        case SIGPROF: return "SIGPROF";
        case SIGWINCH: return "SIGWINCH";
        case SIGIO: return "SIGIO";
        case SIGPWR: return "SIGPWR";
        case SIGSYS: return "SIGSYS";
        default: return {};
    }
}

bool ExitStatus::exited() const noexcept { return WIFEXITED(raw_); }

bool ExitStatus::signaled() const noexcept { return WIFSIGNALED(raw_); }

// -1 cannot be mistaken for a real code, since those range from 0 to 255.
int ExitStatus::exit_code() const noexcept { return exited() ? WEXITSTATUS(raw_) : -1; }

int ExitStatus::signal() const noexcept { return signaled() ? WTERMSIG(raw_) : 0; }

std::string ExitStatus::describe() const {
    if (exited()) {
        return "exit status: " + std::to_string(exit_code());
    }
    if (signaled()) {
        std::string text = "signal: " + std::to_string(signal());
        // A signal without a name, such as 40, keeps just its number: "signal: 40".
        if (const std::string_view name = signal_name(signal()); !name.empty()) {
            text += " (";
            text += name;
            text += ')';
        }
        if (WCOREDUMP(raw_)) {
            text += " (core dumped)";
        }
        return text;
    }
    // A stopped child's status is neither kind: 0x137f prints here as 4991.
    return "unrecognised wait status: " + std::to_string(raw_);
}

}  // namespace process
