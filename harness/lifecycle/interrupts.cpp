#include "harness/lifecycle/interrupts.hpp"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <system_error>
#include <thread>

#include "base/retry.hpp"
#include "process/exit_status.hpp"

namespace harness {
namespace {

// The three signals, less those this program was started with ignored: a
// caller that ignores SIGHUP (nohup) or SIGINT (a shell's background job)
// asked for them to have no effect, and a blocked signal would be kept.
sigset_t interrupt_signals() {
    sigset_t set;
    sigemptyset(&set);
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction current {};
        if (::sigaction(signal_number, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) {
            continue;
        }
        sigaddset(&set, signal_number);
    }
    return set;
}

}  // namespace

struct InterruptWatch::State {
    sigset_t previous_mask{};
    int signals = -1;  // signalfd
    int stop = -1;     // eventfd: the watch is over
    std::thread watcher;

    ~State() {
        if (signals >= 0) {
            ::close(signals);
        }
        if (stop >= 0) {
            ::close(stop);
        }
    }

    void watch(const std::shared_ptr<Handler>& on_interrupt) const {
        bool interrupted = false;
        for (;;) {
            pollfd watched[2] = {{signals, POLLIN, 0}, {stop, POLLIN, 0}};
            if (base::retry_on_eintr([&] { return ::poll(watched, 2, -1); }) < 0) {
                return;
            }
            if (watched[1].revents != 0) {
                return;
            }
            signalfd_siginfo info{};
            if (::read(signals, &info, sizeof info) != static_cast<ssize_t>(sizeof info)) {
                continue;
            }
            const int signal_number = static_cast<int>(info.ssi_signo);
            if (interrupted) {
                die_by(signal_number);
            }
            interrupted = true;
            // The handler may take a while; this thread goes on watching, for
            // a second signal.
            std::thread([on_interrupt, signal_number] { (*on_interrupt)(signal_number); }).detach();
        }
    }
};

base::Result<std::unique_ptr<InterruptWatch>> InterruptWatch::start(Handler on_interrupt) {
    auto state = std::make_unique<State>();
    const sigset_t set = interrupt_signals();
    // pthread_sigmask returns its error rather than setting errno.
    if (const int error = ::pthread_sigmask(SIG_BLOCK, &set, &state->previous_mask); error != 0) {
        return base::Error("cannot block the interrupt signals", error);
    }
    // From here a failure unblocks the signals again; the state closes what
    // it opened.
    const auto give_up = [&state](int error) {
        ::pthread_sigmask(SIG_SETMASK, &state->previous_mask, nullptr);
        return base::Error("cannot watch for interrupts", error);
    };
    state->signals = ::signalfd(-1, &set, SFD_CLOEXEC);
    if (state->signals < 0) {
        return give_up(errno);
    }
    state->stop = ::eventfd(0, EFD_CLOEXEC);
    if (state->stop < 0) {
        return give_up(errno);
    }
    // The handler must outlive this object: a detached thread may still run it.
    auto handler = std::make_shared<Handler>(std::move(on_interrupt));
    try {
        state->watcher = std::thread([watched = state.get(), handler] { watched->watch(handler); });
    } catch (const std::system_error& error) {
        return give_up(error.code().value());
    }
    return std::unique_ptr<InterruptWatch>(new InterruptWatch(std::move(state)));
}

InterruptWatch::InterruptWatch(std::unique_ptr<State> state) : state_(std::move(state)) {}

InterruptWatch::~InterruptWatch() {
    const std::uint64_t one = 1;
    (void)::write(state_->stop, &one, sizeof one);
    state_->watcher.join();
    ::pthread_sigmask(SIG_SETMASK, &state_->previous_mask, nullptr);
}

void die_by(int signal_number) {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal_number, &action, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal_number);
    ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(signal_number);
    // Not reached for the interrupt signals, whose default action ends the
    // program; the exit status a shell would show for that death otherwise.
    std::_Exit(128 + signal_number);
}

std::string interrupt_name(int signal_number) {
    const std::string_view name = process::signal_name(signal_number);
    return name.empty() ? "signal " + std::to_string(signal_number) : std::string(name);
}

}  // namespace harness
