#include "process/detail/pump.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <mutex>

#include "base/retry.hpp"
#include "process/strays.hpp"

namespace process::detail {
namespace {

// A write to a pipe whose reader has gone raises SIGPIPE, whose default
// action ends this whole program, and a child may exit without reading its
// input at any moment. With SIGPIPE ignored the write fails with EPIPE
// instead, which the pump treats as the end of the input. The disposition is
// process-wide and signal masks are per thread, so it is set once for the
// whole program, the first time anything is written to a child. Children do
// not inherit it: they start with default dispositions.
void ignore_sigpipe_once() {
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction action {};
        action.sa_handler = SIG_IGN;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGPIPE, &action, nullptr);
    });
}

struct Sink {
    base::Fd fd;
    std::string* bytes;
};

// Reads what is available; closes the stream at its end or on a failure.
void drain_once(Sink& sink, char* buffer) {
    const ssize_t count =
        base::retry_on_eintr([&] { return ::read(sink.fd.get(), buffer, base::kChunkSize); });
    if (count > 0) {
        sink.bytes->append(buffer, static_cast<std::size_t>(count));
        return;
    }
    if (count < 0 && errno == EAGAIN) {
        return;
    }
    if (count < 0) {
        // A stream that failed part-way is not trusted at all.
        sink.bytes->clear();
    }
    sink.fd.reset();
}

// Writes the next part of the input; closes the pipe once all is written or
// the write fails.
void feed_once(base::Fd& fd, std::string_view input, std::size_t& written) {
    const std::size_t size = std::min(base::kChunkSize, input.size() - written);
    const ssize_t count =
        base::retry_on_eintr([&] { return ::write(fd.get(), input.data() + written, size); });
    if (count > 0) {
        written += static_cast<std::size_t>(count);
        if (written == input.size()) {
            fd.reset();
        }
    } else if (count < 0 && errno == EAGAIN) {
        return;
    } else {
        // EPIPE and every other write failure: the child gets no more input.
        fd.reset();
    }
}

// Milliseconds that poll() may wait: for ever without a deadline, else the
// time left, rounded up so that the wait never ends just before it.
int poll_timeout(const std::optional<base::RunClock::time_point>& deadline) {
    if (!deadline) {
        return -1;
    }
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(*deadline - base::RunClock::now());
    // At most an hour at a time: poll() takes an int.
    constexpr long long kLongest = 3'600'000;
    return static_cast<int>(std::clamp<long long>(left.count(), 0, kLongest));
}

// "standard output", "standard error", or both, for the streams still open.
std::string open_streams(bool stdout_open, bool stderr_open) {
    if (stdout_open && stderr_open) {
        return "standard output and standard error";
    }
    return stdout_open ? "standard output" : "standard error";
}

unsigned long inode_of(int fd) {
    struct stat info {};
    return ::fstat(fd, &info) == 0 ? static_cast<unsigned long>(info.st_ino) : 0;
}

}  // namespace

base::Result<Captured> pump(base::Fd input_fd, std::string_view input, base::Fd stdout_fd,
                            base::Fd stderr_fd, std::optional<base::RunClock::time_point> deadline,
                            const ExitWatch& exit_watch) {
    Captured captured;
    std::array<Sink, 2> sinks{Sink{std::move(stdout_fd), &captured.stdout_bytes},
                              Sink{std::move(stderr_fd), &captured.stderr_bytes}};
    std::size_t written = 0;
    if (input.empty()) {
        input_fd.reset();
    }
    if (input_fd.valid()) {
        ignore_sigpipe_once();
        // Only our end becomes non-blocking: the two ends of a pipe are
        // separate open files, so the child's read end keeps blocking.
        const int flags = ::fcntl(input_fd.get(), F_GETFL);
        if (flags < 0 || ::fcntl(input_fd.get(), F_SETFL, flags | O_NONBLOCK) < 0) {
            const int failure = errno;
            return base::Error("cannot prepare the child's standard input", failure);
        }
    }

    // Once the child has ended, the streams get kHeldStreamBound to end too.
    bool ended = false;
    bool holders_ended = false;
    std::optional<base::RunClock::time_point> held_deadline;
    const auto limit = [&] { return ended ? held_deadline : deadline; };

    std::array<char, base::kChunkSize> buffer;
    for (;;) {
        std::array<pollfd, 4> watched{};
        nfds_t count = 0;
        int input_slot = -1;
        int exit_slot = -1;
        std::array<int, 2> sink_slot{-1, -1};
        if (input_fd.valid()) {
            input_slot = static_cast<int>(count);
            watched[count++] = pollfd{input_fd.get(), POLLOUT, 0};
        }
        for (std::size_t i = 0; i < sinks.size(); ++i) {
            if (sinks[i].fd.valid()) {
                sink_slot[i] = static_cast<int>(count);
                watched[count++] = pollfd{sinks[i].fd.get(), POLLIN, 0};
            }
        }
        if (count == 0) {
            return captured;
        }
        if (exit_watch.pidfd >= 0 && !ended) {
            exit_slot = static_cast<int>(count);
            watched[count++] = pollfd{exit_watch.pidfd, POLLIN, 0};
        }
        const int ready = base::retry_on_eintr(
            [&] { return ::poll(watched.data(), count, poll_timeout(limit())); });
        if (ready < 0) {
            const int failure = errno;
            return base::Error("cannot wait for the child's streams", failure);
        }
        if (ready == 0 && limit() && base::RunClock::now() >= *limit()) {
            if (!ended) {
                captured.timed_out = true;
                return captured;
            }
            const bool stdout_open = sinks[0].fd.valid();
            const bool stderr_open = sinks[1].fd.valid();
            captured.held_streams = open_streams(stdout_open, stderr_open);
            if (holders_ended || !exit_watch.end_holders) {
                return captured;  // held beyond reach: what came so far is all
            }
            std::vector<unsigned long> inodes;
            for (const Sink& sink : sinks) {
                if (sink.fd.valid()) {
                    inodes.push_back(inode_of(sink.fd.get()));
                }
            }
            exit_watch.end_holders(inodes);
            holders_ended = true;
            held_deadline = base::RunClock::now() + kHeldStreamBound;
            continue;
        }
        if (exit_slot >= 0 && watched[static_cast<std::size_t>(exit_slot)].revents != 0) {
            // Nobody reads the input any more, unless a process the child left
            // does, and that one is not the child.
            ended = true;
            input_fd.reset();
            input_slot = -1;
            held_deadline = base::RunClock::now() + kHeldStreamBound;
        }
        // POLLERR, POLLHUP and POLLNVAL also call for a read or write: it
        // reports the end of the stream or the failure that ends it.
        if (input_slot >= 0 && watched[static_cast<std::size_t>(input_slot)].revents != 0) {
            feed_once(input_fd, input, written);
        }
        for (std::size_t i = 0; i < sinks.size(); ++i) {
            if (sink_slot[i] >= 0 && watched[static_cast<std::size_t>(sink_slot[i])].revents != 0) {
                drain_once(sinks[i], buffer.data());
            }
        }
    }
}

}  // namespace process::detail
