#include "process/detail/pump.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <mutex>

#include "base/retry.hpp"

namespace process {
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

}  // namespace

base::Result<Captured> pump(base::Fd input_fd, std::string_view input, base::Fd stdout_fd,
                            base::Fd stderr_fd,
                            std::optional<base::RunClock::time_point> deadline) {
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

    std::array<char, base::kChunkSize> buffer;
    for (;;) {
        std::array<pollfd, 3> watched{};
        nfds_t count = 0;
        int input_slot = -1;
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
        const int ready = base::retry_on_eintr(
            [&] { return ::poll(watched.data(), count, poll_timeout(deadline)); });
        if (ready < 0) {
            const int failure = errno;
            return base::Error("cannot wait for the child's streams", failure);
        }
        if (ready == 0 && deadline && base::RunClock::now() >= *deadline) {
            captured.timed_out = true;
            return captured;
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

}  // namespace process
