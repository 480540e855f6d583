#include "process/command.hpp"

#include <signal.h>

#include <cerrno>
#include <utility>

#include "process/pump.hpp"
#include "process/reap.hpp"

namespace process {

Child::Child(int pid, Fd stdout_fd, Fd stderr_fd) noexcept
    : pid_(pid), stdout_(std::move(stdout_fd)), stderr_(std::move(stderr_fd)) {}

Child::Child(Child&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      reaped_(std::exchange(other.reaped_, false)),
      status_(std::exchange(other.status_, std::nullopt)),
      stdout_(std::exchange(other.stdout_, std::nullopt)),
      stderr_(std::exchange(other.stderr_, std::nullopt)) {}

Child& Child::operator=(Child&& other) noexcept {
    if (this != &other) {
        release();
        pid_ = std::exchange(other.pid_, -1);
        reaped_ = std::exchange(other.reaped_, false);
        status_ = std::exchange(other.status_, std::nullopt);
        stdout_ = std::exchange(other.stdout_, std::nullopt);
        stderr_ = std::exchange(other.stderr_, std::nullopt);
    }
    return *this;
}

Child::~Child() { release(); }

void Child::release() noexcept {
    stdout_.reset();
    stderr_.reset();
    if (pid_ > 0 && !reaped_) {
        reap_in_background(pid_);
    }
    pid_ = -1;
}

std::optional<Fd> Child::take_stdout() { return std::exchange(stdout_, std::nullopt); }

std::optional<Fd> Child::take_stderr() { return std::exchange(stderr_, std::nullopt); }

namespace {

// A moved-from handle has no pid. Passing -1 on would mean "every process" to
// kill() and "any child" to waitpid(), so it is refused here.
Error no_process() { return Error("no process: this handle was moved from"); }

}  // namespace

void Child::record(ExitStatus status) noexcept {
    reaped_ = true;
    status_ = status;
}

Result<std::optional<ExitStatus>> Child::try_wait() {
    if (status_) {
        return status_;
    }
    if (pid_ <= 0) {
        return no_process();
    }
    Result<std::optional<ExitStatus>> polled = poll_for_exit(pid_);
    if (polled && polled.value()) {
        record(*polled.value());
    }
    return polled;
}

// Not const: ending the child changes what the handle stands for.
Result<Done> Child::kill() {  // NOLINT(readability-make-member-function-const)
    // Once reaped, the pid may already belong to an unrelated process.
    if (reaped_) {
        return Done{};
    }
    if (pid_ <= 0) {
        return no_process();
    }
    // An ended but unreaped child is a zombie: signalling it succeeds and does nothing.
    if (::kill(pid_, SIGKILL) != 0 && errno != ESRCH) {
        const int failure = errno;
        return Error("cannot stop process " + std::to_string(pid_), failure);
    }
    return Done{};
}

Result<ExitStatus> Child::wait() {
    if (status_) {
        return *status_;
    }
    if (pid_ <= 0) {
        return no_process();
    }
    Result<ExitStatus> status = wait_for_exit(pid_);
    if (status) {
        record(status.value());
    }
    return status;
}

Result<Output> Child::wait_with_output() { return drain_and_wait(Fd(), {}); }

Result<Output> Child::drain_and_wait(Fd input_end, std::string_view input) {
    Result<Captured> captured =
        pump(std::move(input_end), input, stdout_ ? std::move(*stdout_) : Fd(),
             stderr_ ? std::move(*stderr_) : Fd());
    stdout_.reset();
    stderr_.reset();
    // pump() has closed every pipe end, so the child cannot stall on them.
    Result<ExitStatus> status = wait();
    if (!captured) {
        return captured.error();
    }
    if (!status) {
        return status.error();
    }
    return Output{status.value(), std::move(captured.value().stdout_bytes),
                  std::move(captured.value().stderr_bytes)};
}

}  // namespace process
