#include "process/detail/reap.hpp"

#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <thread>

#include "base/fd.hpp"
#include "base/retry.hpp"
#include "process/detail/group_registry.hpp"
#include "process/detail/tool_run_reports.hpp"

namespace process::detail {
namespace {

base::Error wait_error(int pid, int errno_value) {
    return base::Error("cannot wait for process " + std::to_string(pid), errno_value);
}

// Whether the child has ended, without reaping it; with `block`, waits until
// it has.
base::Result<bool> has_ended(int pid, bool block) {
    siginfo_t info{};
    const int options = WEXITED | WNOWAIT | (block ? 0 : WNOHANG);
    if (base::retry_on_eintr(
            [&] { return ::waitid(P_PID, static_cast<id_t>(pid), &info, options); }) != 0) {
        return wait_error(pid, errno);
    }
    return info.si_pid != 0;
}

// Reaps a child that has ended, once its group has left the registry.
base::Result<ExitStatus> collect(int pid) {
    retire_group(pid);
    int status = 0;
    const pid_t reaped = base::retry_on_eintr([&] { return ::waitpid(pid, &status, 0); });
    const int failure = errno;
    forget_group(pid);
    if (reaped < 0) {
        return wait_error(pid, failure);
    }
    return ExitStatus(status);
}

}  // namespace

base::Result<ExitStatus> wait_for_exit(int pid) {
    base::Result<bool> ended = has_ended(pid, true);
    if (!ended) {
        return ended.error();
    }
    return collect(pid);
}

base::Result<std::optional<ExitStatus>> wait_for_exit_until(int pid,
                                                            base::RunClock::time_point deadline) {
    const long handle = ::syscall(SYS_pidfd_open, pid, 0);
    if (handle < 0) {
        return wait_error(pid, errno);
    }
    const base::Fd pidfd(static_cast<int>(handle));
    pollfd watched{pidfd.get(), POLLIN, 0};
    // The time left is measured anew after an interruption.
    const int ready = base::retry_on_eintr([&] {
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(deadline - base::RunClock::now());
        return ::poll(&watched, 1, static_cast<int>(std::max<long long>(left.count(), 0)));
    });
    if (ready < 0) {
        return wait_error(pid, errno);
    }
    if (ready == 0) {
        return std::optional<ExitStatus>();
    }
    base::Result<ExitStatus> status = collect(pid);
    if (!status) {
        return status.error();
    }
    return std::optional<ExitStatus>(status.value());
}

base::Result<std::optional<ExitStatus>> poll_for_exit(int pid) {
    base::Result<bool> ended = has_ended(pid, false);
    if (!ended) {
        return ended.error();
    }
    if (!ended.value()) {
        return std::optional<ExitStatus>();
    }
    base::Result<ExitStatus> status = collect(pid);
    if (!status) {
        return status.error();
    }
    return std::optional<ExitStatus>(status.value());
}

namespace {

// Reports the end of a watched run reaped here; its streams were not drained.
void report_reaped(std::uint64_t observed_run, const base::Result<ExitStatus>& status) noexcept {
    if (status) {
        observe_end(observed_run, status.value());
    } else {
        observe_end(observed_run, std::nullopt, status.error().message());
    }
}

// With no thread to spare: reaps the child now if it has already ended. A
// child still running then stays a zombie after its end, and its group in the
// registry, until this program exits; blocking here instead could hang the
// caller for good.
void reap_if_ended(int pid, std::uint64_t observed_run) noexcept {
    try {
        const base::Result<std::optional<ExitStatus>> polled = poll_for_exit(pid);
        if (polled && polled.value()) {
            observe_end(observed_run, *polled.value());
        }
    } catch (...) {
        // Out of memory as well: the child is left as it is.
    }
}

}  // namespace

void reap_in_background(int pid, std::uint64_t observed_run) noexcept {
    try {
        std::thread([pid, observed_run] {
            report_reaped(observed_run, wait_for_exit(pid));
        }).detach();
    } catch (...) {
        reap_if_ended(pid, observed_run);
    }
}

}  // namespace process::detail
