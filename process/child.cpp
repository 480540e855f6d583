/*
 * Carries one spawned process from its start to its reaping behind a move-only handle. The ways of
 * waiting end in record(), which keeps the exit status, so later calls answer from it and leave
 * the pid alone. A drain pumps both pipes under the same deadline as the wait, then looks for
 * processes the child left behind. When the time limit passes, stop_overdue() kills the group,
 * reaps the child and words the error. A handle let go before its child was reaped passes the pid
 * to a background reaper.
 */
#include "process/child.hpp"

#include <signal.h>
#include <sys/syscall.h>

#include <algorithm>
#include <cerrno>
#include <utility>
#include <vector>

#include "base/clock.hpp"
#include "base/utf8.hpp"
#include "process/detail/pump.hpp"
#include "process/detail/reap.hpp"
#include "process/detail/stray_reports.hpp"
#include "process/detail/stray_sweep.hpp"
#include "process/detail/tool_run_reports.hpp"
#include "process/strays.hpp"

namespace process {

Child::Child(int pid, base::Fd stdout_fd, base::Fd stderr_fd, std::optional<TimeLimit> limit,
             std::string command_line) noexcept
    : pid_(pid),
      stdout_(std::move(stdout_fd)),
      stderr_(std::move(stderr_fd)),
      limit_(std::move(limit)),
      command_line_(std::move(command_line)) {}

// Exchanges the optionals because a moved-from std::optional still holds a value, so the source
// would seem to own its streams. With pid -1 and no streams left, the source's release() has
// nothing to close or reap.
Child::Child(Child&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      reaped_(std::exchange(other.reaped_, false)),
      status_(std::exchange(other.status_, std::nullopt)),
      stdout_(std::exchange(other.stdout_, std::nullopt)),
      stderr_(std::exchange(other.stderr_, std::nullopt)),
      limit_(std::exchange(other.limit_, std::nullopt)),
      command_line_(std::move(other.command_line_)),
      observed_(std::exchange(other.observed_, 0)),
      stdout_seen_(std::exchange(other.stdout_seen_, std::nullopt)),
      stderr_seen_(std::exchange(other.stderr_seen_, std::nullopt)) {}

Child& Child::operator=(Child&& other) noexcept {
    if (this != &other) {
        // Lets go of the current child first; overwriting pid_ straight away would leave that
        // child with nobody to reap it. The self-assignment test above matters for the same
        // reason: release() would empty the handle before it was copied from.
        release();
        pid_ = std::exchange(other.pid_, -1);
        reaped_ = std::exchange(other.reaped_, false);
        status_ = std::exchange(other.status_, std::nullopt);
        stdout_ = std::exchange(other.stdout_, std::nullopt);
        stderr_ = std::exchange(other.stderr_, std::nullopt);
        limit_ = std::exchange(other.limit_, std::nullopt);
        command_line_ = std::move(other.command_line_);
        observed_ = std::exchange(other.observed_, 0);
        stdout_seen_ = std::exchange(other.stdout_seen_, std::nullopt);
        stderr_seen_ = std::exchange(other.stderr_seen_, std::nullopt);
    }
    return *this;
}

Child::~Child() { release(); }

// A reaped pid is not handed on, since the system may have given the number to another process.
// reaped_ and status_ stay as they were: the destructor needs neither afterwards, and the move
// assignment overwrites both.
void Child::release() noexcept {
    stdout_.reset();
    stderr_.reset();
    if (pid_ > 0 && !reaped_) {
        detail::reap_in_background(pid_, observed_);
    }
    pid_ = -1;
    observed_ = 0;
}

// The empty optional left behind also tells drain_and_wait() that this stream is not its to read.
std::optional<base::Fd> Child::take_stdout() { return std::exchange(stdout_, std::nullopt); }

std::optional<base::Fd> Child::take_stderr() { return std::exchange(stderr_, std::nullopt); }

namespace {

// A moved-from handle has no pid. Passing -1 on would mean "every process" to
// kill() and "any child" to waitpid(), so it is refused here.
base::Error no_process() { return base::Error("no process: this handle was moved from"); }

}  // namespace

// Runs once the child has been reaped; from then on kill() and release() no longer use the pid.
// Exchanging observed_ for 0 makes sure its id goes out with one end report only. The two views
// are set only when a drain is under way, so a plain wait reports no captured bytes.
void Child::record(ExitStatus status) noexcept {
    reaped_ = true;
    status_ = status;
    detail::observe_end(std::exchange(observed_, 0), status, {},
                        detail::CapturedStreams{stdout_seen_, stderr_seen_});
}

base::Result<std::optional<ExitStatus>> Child::try_wait() {
    // The kept status is tested first because a child can be reaped only once: asking the system
    // again would fail.
    if (status_) {
        return status_;
    }
    if (pid_ <= 0) {
        return no_process();
    }
    base::Result<std::optional<ExitStatus>> polled = detail::poll_for_exit(pid_);
    // There are three outcomes: an error, an empty value while the child runs, and a status. Only
    // the last means that the child was reaped.
    if (polled && polled.value()) {
        record(*polled.value());
    }
    return polled;
}

// Not const: ending the child changes what the handle stands for.
base::Result<base::Done> Child::kill() {  // NOLINT(readability-make-member-function-const)
    // Once reaped, the pid may already belong to an unrelated process.
    if (reaped_) {
        return base::Done{};
    }
    if (pid_ <= 0) {
        return no_process();
    }
    // The child leads its own group, so the group id is its pid; while it is
    // unreaped that id cannot belong to anyone else. An ended but unreaped
    // child is a zombie: signalling it succeeds and does nothing. A child that
    // moved itself to another group is signalled by its pid as well.
    const bool group_signalled = ::kill(-pid_, SIGKILL) == 0;
    // This is an error only if neither signal got through for a reason other than a missing
    // process. If the child moved to another group, the first call may fail and the second still
    // succeeds. If both are refused with EPERM, the caller gets the error.
    if (::kill(pid_, SIGKILL) != 0 && errno != ESRCH && !group_signalled) {
        // Copied before the message is built, as building a string may change errno.
        const int failure = errno;
        return base::Error("cannot stop process " + std::to_string(pid_), failure);
    }
    // observed_ keeps its value here, because record() still needs it to report the end.
    detail::observe_stopped(observed_);
    return base::Done{};
}

base::Result<ExitStatus> Child::wait() {
    if (status_) {
        return *status_;
    }
    if (pid_ <= 0) {
        return no_process();
    }
    // The limit counts from this call, not from the start of the child. After an overrun whose
    // reaping succeeded, a further wait() returns the recorded status instead of the time limit
    // error.
    if (limit_) {
        base::Result<std::optional<ExitStatus>> status = wait_for(limit_->duration);
        if (!status) {
            return status.error();
        }
        if (!status.value()) {
            return stop_overdue({}, {}, false);
        }
        return *status.value();
    }
    base::Result<ExitStatus> status = detail::wait_for_exit(pid_);
    if (status) {
        record(status.value());
    }
    return status;
}

base::Result<std::optional<ExitStatus>> Child::wait_for(std::chrono::nanoseconds timeout) {
    if (status_) {
        return status_;
    }
    if (pid_ <= 0) {
        return no_process();
    }
    // Rounds up so that a clock coarser than a nanosecond never shortens the wait: with ticks of 1
    // µs, a timeout of 1500 ns becomes 2 µs.
    const auto deadline =
        base::RunClock::now() + std::chrono::ceil<base::RunClock::duration>(timeout);
    base::Result<std::optional<ExitStatus>> status = detail::wait_for_exit_until(pid_, deadline);
    if (status && status.value()) {
        record(*status.value());
    }
    return status;
}

// The empty descriptor means there is no input to write, and false leaves other members of the
// child's group running unless they hold its streams open.
base::Result<Output> Child::wait_with_output() { return drain_and_wait(base::Fd(), {}, false); }

namespace {

// The error of a run whose streams a process it left behind held open.
base::Error held_streams_error(const std::string& command_line, const ExitStatus& status,
                               const std::string& streams,
                               const std::vector<StrayProcess>& holders) {
    const std::string head = command_line + " ended (" + status.describe() + "), but ";
    const std::string held = " its " + streams + " open for " +
                             std::to_string(kHeldStreamBound.count()) + " s after that";
    // Streams were held, but the search for their holders found no process to name.
    if (holders.empty()) {
        return base::Error(head + "something this program cannot end held" + held);
    }
    if (holders.size() == 1) {
        return base::Error(head + "a process it left running (" + describe(holders) + ") held" +
                           held + "; it was ended");
    }
    return base::Error(head + "processes it left running (" + describe(holders) + ") held" + held +
                       "; they were ended");
}

}  // namespace

base::Result<Output> Child::drain_and_wait(base::Fd input_end, std::string_view input,
                                           bool to_completion) {
    // One deadline serves the drain and the wait together: with a limit of 10 s and a drain of 7
    // s, 3 s remain for the exit.
    std::optional<base::RunClock::time_point> deadline;
    if (limit_) {
        deadline =
            base::RunClock::now() + std::chrono::ceil<base::RunClock::duration>(limit_->duration);
    }
    const bool drained_stdout = stdout_.has_value();
    const bool drained_stderr = stderr_.has_value();
    // The child's end, watched so that streams a process it left behind
    // keeps open cannot hold this run for ever.
    const long pidfd = status_ ? -1 : ::syscall(SYS_pidfd_open, pid_, 0);
    // Holds -1 when the status is already known, as the pid could then be someone else's, or when
    // the handle could not be opened.
    const base::Fd exit_handle(static_cast<int>(pidfd));
    std::vector<StrayProcess> holders;
    detail::ExitWatch exit_watch{
        exit_handle.get(), [&holders, group = pid_](const std::vector<unsigned long>& inodes) {
            holders = detail::end_pipe_holders(inodes, group);
        }};
    base::Result<detail::Captured> captured =
        detail::pump(std::move(input_end), input, stdout_ ? std::move(*stdout_) : base::Fd(),
                     stderr_ ? std::move(*stderr_) : base::Fd(), deadline, exit_watch);
    // Moving the descriptor out leaves the optional engaged, so it is reset for take_stdout() to
    // report the stream as gone.
    stdout_.reset();
    stderr_.reset();
    // The end's report carries the captured bytes while they are here.
    struct ForgetSeen {
        Child& child;
        // Runs on each way out. Declared after `captured`, the guard is destroyed before it, so
        // the views are cleared while their bytes still exist.
        ~ForgetSeen() {
            child.stdout_seen_.reset();
            child.stderr_seen_.reset();
        }
    } const forget_seen{*this};
    if (captured) {
        // A taken stream stays unset, while one that was read but silent gives an empty view. The
        // views point into `captured`, so its strings may be moved out only after record() has
        // run.
        if (drained_stdout) {
            stdout_seen_ = captured.value().stdout_bytes;
        }
        if (drained_stderr) {
            stderr_seen_ = captured.value().stderr_bytes;
        }
    }
    if (captured && captured.value().timed_out) {
        return stop_overdue(captured.value().stdout_bytes, captured.value().stderr_bytes, true);
    }
    // pump() has closed every pipe end, so the child cannot stall on them.
    base::Result<ExitStatus> status = [&]() -> base::Result<ExitStatus> {
        // With a limit, wait() would start the full duration again, so the shared deadline is used
        // below instead. Without one, wait() simply blocks.
        if (!deadline || status_) {
            return wait();
        }
        base::Result<std::optional<ExitStatus>> waited =
            detail::wait_for_exit_until(pid_, *deadline);
        if (!waited) {
            return waited.error();
        }
        if (!waited.value()) {
            return stop_overdue(captured ? captured.value().stdout_bytes : std::string(),
                                captured ? captured.value().stderr_bytes : std::string(), true);
        }
        record(*waited.value());
        return *waited.value();
    }();
    // Checked only after the wait, so that a failed drain does not skip the reaping. The drain's
    // error takes precedence over one from the wait.
    if (!captured) {
        return captured.error();
    }
    if (!status) {
        return status.error();
    }
    // A run to completion's tool has ended: whatever is left in its group
    // is a stray of this run.
    std::vector<StrayProcess> strays = holders;
    // A process ended as a stream holder may turn up again in the group, so duplicates are
    // skipped. `holders` stays separate because the error names only those.
    if (to_completion) {
        for (StrayProcess& stray : detail::end_group_strays(pid_)) {
            if (std::find(strays.begin(), strays.end(), stray) == strays.end()) {
                strays.push_back(std::move(stray));
            }
        }
    }
    const std::string& held = captured.value().held_streams;
    if (!strays.empty() || !held.empty()) {
        detail::report_strays(StrayFinding{command_line_, strays, held});
    }
    // Strays alone are reported and the run still succeeds; held streams fail it even when the
    // exit code is 0.
    if (!held.empty()) {
        return held_streams_error(command_line_, status.value(), held, holders);
    }
    return Output{status.value(), std::move(captured.value().stdout_bytes),
                  std::move(captured.value().stderr_bytes)};
}

namespace {

// Trims trailing zeros, then a bare point: 1.5 s goes from "1.500000" to "1.5 s", and 10 s from
// "10.000000" through "10." to "10 s". The point stops the trimming before the zero of the 10.
std::string limit_text(std::chrono::nanoseconds duration) {
    const double seconds = std::chrono::duration<double>(duration).count();
    std::string text = std::to_string(seconds);  // six decimals
    text.erase(text.find_last_not_of('0') + 1);
    if (text.back() == '.') {
        text.pop_back();
    }
    return text + " s";
}

}  // namespace

// Reads limit_ without a test, so it may be called only on a handle that has a limit. It reaps
// through detail::wait_for_exit(), since wait() would apply the limit again. If reaping fails, the
// time limit error is returned all the same.
base::Error Child::stop_overdue(const std::string& stdout_bytes, const std::string& stderr_bytes,
                                bool streams_read) {
    (void)kill();
    // SIGKILL leaves the child no choice, so this wait is short.
    if (base::Result<ExitStatus> reaped = detail::wait_for_exit(pid_)) {
        record(reaped.value());
    }
    std::string message = command_line_ + " ran longer than " + limit_->source + " allows (" +
                          limit_text(limit_->duration) + ") and was stopped with its process group";
    // True prints both headings even for empty output; wait() passes false because it reads no
    // streams. The decoding is lossy as the bytes may stop in the middle of a character.
    if (streams_read) {
        message +=
            "\n--- its standard output until then ---\n" + base::decode_utf8_lossy(stdout_bytes) +
            "\n--- its standard error until then ---\n" + base::decode_utf8_lossy(stderr_bytes);
    }
    return base::Error(std::move(message));
}

}  // namespace process
