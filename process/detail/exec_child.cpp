#include "process/detail/exec_child.hpp"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

namespace process::detail {
namespace {

// The kernel's struct sigaction, all zero: SIG_DFL, no flags, empty mask. Its
// layout differs between architectures, but not for an all-zero value.
struct KernelSigaction {
    unsigned long words[4] = {};
};
constexpr unsigned long kKernelSigsetSize = 8;  // _NSIG / 8 bytes

long call(long number, long a = 0, long b = 0, long c = 0, long d = 0) {
    return ::syscall(number, a, b, c, d);
}

[[noreturn]] void give_up(ExecPlan& plan, int error) {
    plan.error = error;
    ::syscall(SYS_exit, 127);
    __builtin_unreachable();
}

}  // namespace

int exec_child(void* raw) {
    ExecPlan& plan = *static_cast<ExecPlan*>(raw);

    // Ignored signals survive exec (SIGPIPE is ignored here), and a handler of
    // this program must never run in the child, so every disposition is reset
    // before the mask inherited from the starting thread (all blocked) is
    // lifted.
    const KernelSigaction default_action;
    for (int signal_number = 1; signal_number <= plan.last_signal; ++signal_number) {
        if (signal_number != SIGKILL && signal_number != SIGSTOP) {
            call(SYS_rt_sigaction, signal_number, reinterpret_cast<long>(&default_action), 0,
                 static_cast<long>(kKernelSigsetSize));
        }
    }

    if (call(SYS_setpgid, 0, 0) != 0) {
        give_up(plan, errno);
    }
    if (call(SYS_prctl, PR_SET_PDEATHSIG, SIGKILL) != 0) {
        give_up(plan, errno);
    }
    // The program may have died before the request took effect.
    if (call(SYS_getppid) != plan.parent_pid) {
        give_up(plan, ECHILD);
    }

    const int wiring[3][2] = {{plan.stdin_fd, 0}, {plan.stdout_fd, 1}, {plan.stderr_fd, 2}};
    for (const auto& [from, to] : wiring) {
        // The copy on the target is not close-on-exec; the pipe end itself,
        // always above 2, is closed below.
        if (from >= 0 && call(SYS_dup3, from, to, 0) < 0) {
            give_up(plan, errno);
        }
    }
    // Only 0, 1 and 2 reach the tool: descriptors this program inherited from
    // whoever started it are not the tool's to hold.
    if (call(SYS_close_range, 3, ~0U, 0) != 0) {
        for (int fd = 3; fd < plan.descriptor_cap; ++fd) {
            call(SYS_close, fd);
        }
    }

    const unsigned long no_signals = 0;
    call(SYS_rt_sigprocmask, SIG_SETMASK, reinterpret_cast<long>(&no_signals), 0,
         static_cast<long>(kKernelSigsetSize));

    // A PATH search goes on past a missing file, and past one it may not
    // execute (reported only when nothing else was found); any other failure
    // of an existing file ends it.
    int failure = ENOENT;
    bool denied = false;
    for (const char* const* path = plan.candidates; *path != nullptr; ++path) {
        call(SYS_execve, reinterpret_cast<long>(*path), reinterpret_cast<long>(plan.argv),
             reinterpret_cast<long>(plan.envp));
        failure = errno;
        if (failure == EACCES) {
            denied = true;
        } else if (failure != ENOENT && failure != ENOTDIR && failure != ESTALE) {
            give_up(plan, failure);
        }
    }
    give_up(plan, denied ? EACCES : failure);
}

}  // namespace process::detail
