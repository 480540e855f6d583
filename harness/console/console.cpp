/*
 * Answers the console questions from the running process through POSIX and Linux calls. A query
 * that fails or has no finite answer yields an empty optional, leaving the caller to choose a
 * fallback.
 */
#include "harness/console/console.hpp"

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <iostream>

namespace harness {

// Make this before an OutputRouting replaces the stream buffers; otherwise out() and err() would
// return the routing buffers instead of the console's.
SystemConsole::SystemConsole() : out_(std::cout.rdbuf()), err_(std::cerr.rdbuf()) {}

bool SystemConsole::out_is_terminal() const { return ::isatty(STDOUT_FILENO) == 1; }

std::optional<std::string> SystemConsole::environment(const std::string& name) const {
    const char* value = std::getenv(name.c_str());
    if (value == nullptr) {
        return std::nullopt;
    }
    // Copied at once, since a later change to the environment may invalidate the pointer from
    // getenv.
    return std::string(value);
}

std::optional<std::size_t> SystemConsole::available_parallelism() const {
    // The affinity mask may be wider than the default cpu_set_t on machines
    // with many processors; grow the set until the kernel accepts it.
    for (int cpus = CPU_SETSIZE; cpus <= (1 << 20); cpus *= 2) {
        cpu_set_t* set = CPU_ALLOC(cpus);
        if (set == nullptr) {
            return std::nullopt;
        }
        const std::size_t size = CPU_ALLOC_SIZE(cpus);
        CPU_ZERO_S(size, set);
        const int rc = ::sched_getaffinity(0, size, set);
        // Saved before CPU_FREE, which could change errno before it is examined.
        const int error = errno;
        const int count = rc == 0 ? CPU_COUNT_S(size, set) : 0;
        CPU_FREE(set);
        if (rc == 0) {
            if (count <= 0) {
                return std::nullopt;
            }
            return static_cast<std::size_t>(count);
        }
        // EINVAL is taken to mean that the set is too small, so the loop doubles it and tries
        // again; another error would not be cured by more room.
        if (error != EINVAL) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

std::optional<std::size_t> SystemConsole::descriptor_limit() const {
    rlimit limit{};
    // An unlimited soft limit is reported as empty, so the sentinel is not mistaken for a real
    // count.
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(limit.rlim_cur);
}

}  // namespace harness
