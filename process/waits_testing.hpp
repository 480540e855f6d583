// Waits of the process layer's tests: for a process's end, and for what no
// event signals.
#pragma once

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <thread>

#include "base/retry.hpp"

namespace test_support {

// Waits until the process `pid` has ended (a zombie counts: ended, not yet
// reaped), for at most `limit`. True when it has, or is gone already.
inline bool ends_within(int pid, std::chrono::milliseconds limit) {
    const long handle = ::syscall(SYS_pidfd_open, pid, 0);
    if (handle < 0) {
        return errno == ESRCH;
    }
    pollfd watched{static_cast<int>(handle), POLLIN, 0};
    const int ready =
        base::retry_on_eintr([&] { return ::poll(&watched, 1, static_cast<int>(limit.count())); });
    ::close(static_cast<int>(handle));
    return ready == 1;
}

// Repeats `check` until it holds, giving up after `limit`, which only keeps a
// broken build from hanging: callers assert the result. For the one thing
// nothing signals: that another thread has reaped a child (a pidfd reports its
// end, not its reaping). Everything else has a wait of its own.
inline bool eventually(const std::function<bool()>& check,
                       std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    const auto give_up = std::chrono::steady_clock::now() + limit;
    while (!check()) {
        if (std::chrono::steady_clock::now() > give_up) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

}  // namespace test_support
