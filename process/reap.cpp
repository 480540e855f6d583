#include "process/reap.hpp"

#include <sys/wait.h>

#include <cerrno>
#include <string>
#include <thread>

namespace process {
namespace {

// waitpid, retried when a signal interrupts it.
pid_t wait_retrying(int pid, int& status, int options) {
    for (;;) {
        const pid_t result = ::waitpid(pid, &status, options);
        if (result >= 0 || errno != EINTR) {
            return result;
        }
    }
}

Error wait_error(int pid, int errno_value) {
    return Error("cannot wait for process " + std::to_string(pid), errno_value);
}

}  // namespace

Result<ExitStatus> wait_for_exit(int pid) {
    int status = 0;
    if (wait_retrying(pid, status, 0) < 0) {
        return wait_error(pid, errno);
    }
    return ExitStatus(status);
}

Result<std::optional<ExitStatus>> poll_for_exit(int pid) {
    int status = 0;
    const pid_t result = wait_retrying(pid, status, WNOHANG);
    if (result < 0) {
        return wait_error(pid, errno);
    }
    if (result == 0) {
        return std::optional<ExitStatus>();
    }
    return std::optional<ExitStatus>(ExitStatus(status));
}

void reap_in_background(int pid) noexcept {
    try {
        std::thread([pid] {
            int status = 0;
            wait_retrying(pid, status, 0);
        }).detach();
    } catch (...) {
        // No thread to spare: reap now if the child has already ended. A child
        // still running then stays a zombie after its end until this program
        // exits; blocking here instead could hang the caller for good.
        int status = 0;
        wait_retrying(pid, status, WNOHANG);
    }
}

}  // namespace process
