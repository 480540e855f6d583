// Retrying system calls that a signal interrupted.
#pragma once

#include <cerrno>

namespace base {

// Calls `call` (a system call that returns -1 and sets errno on failure) until
// it does not fail with EINTR, and returns its last result; errno is then that
// of the last call. A call that EINTR interrupted did nothing, so repeating it
// is safe, with one exception: never retry close(), which on Linux releases
// the descriptor even then, so that a retry could close one that another
// thread has just been given.
template <class Call>
auto retry_on_eintr(Call&& call) -> decltype(call()) {
    for (;;) {
        const auto result = call();
        if (result != -1 || errno != EINTR) {
            return result;
        }
    }
}

}  // namespace base
