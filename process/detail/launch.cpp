#include "process/detail/launch.hpp"

#include <dlfcn.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string_view>

#include "base/retry.hpp"
#include "process/detail/exec_child.hpp"
#include "process/detail/group_registry.hpp"
#include "process/detail/launcher_thread.hpp"

namespace process::detail {
namespace {

constexpr std::size_t kChildStackSize = std::size_t{64} * 1024;

bool has_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

std::vector<char*> c_strings(const std::vector<std::string>& texts, const std::string* first) {
    std::vector<char*> pointers;
    pointers.reserve(texts.size() + 2);
    if (first != nullptr) {
        pointers.push_back(const_cast<char*>(first->c_str()));
    }
    for (const std::string& text : texts) {
        pointers.push_back(const_cast<char*>(text.c_str()));
    }
    pointers.push_back(nullptr);
    return pointers;
}

// The paths to try for `program`: itself when it names a path, else each
// directory of this process's PATH (the system's default path when PATH is
// unset; an empty entry is the working directory), as execvp searches.
std::vector<std::string> candidate_paths(const std::string& program) {
    if (program.find('/') != std::string::npos) {
        return {program};
    }
    std::string search;
    if (const char* path = std::getenv("PATH"); path != nullptr) {
        search = path;
    } else {
        const std::size_t size = ::confstr(_CS_PATH, nullptr, 0);
        search.resize(size);
        ::confstr(_CS_PATH, search.data(), size);
        search.resize(size > 0 ? size - 1 : 0);
    }
    std::vector<std::string> candidates;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = search.find(':', start);
        const std::string dir = search.substr(start, end - start);
        candidates.push_back((dir.empty() ? std::string(".") : dir) + "/" + program);
        if (end == std::string::npos) {
            return candidates;
        }
        start = end + 1;
    }
}

int descriptor_cap() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY ||
        limit.rlim_cur > static_cast<rlim_t>(INT_MAX)) {
        return 1 << 20;
    }
    return static_cast<int>(limit.rlim_cur);
}

void reap(int pid) {
    int status = 0;
    (void)base::retry_on_eintr([&] { return ::waitpid(pid, &status, 0); });
}

using CloneFunction = int (*)(int (*)(void*), void*, int, void*, ...);

// The C library's own clone(). A sanitizer may wrap clone() and treat the new
// child as a fork, setting up its own bookkeeping in the child; this child
// shares our memory, so that bookkeeping would overwrite the parent's. The
// C library's entry point, looked up in the C library itself, does nothing
// but clone.
CloneFunction c_library_clone() {
    static const CloneFunction function = [] {
        void* library = ::dlopen("libc.so.6", RTLD_NOW | RTLD_NOLOAD);
        void* symbol = library != nullptr ? ::dlsym(library, "clone") : nullptr;
        return symbol != nullptr ? reinterpret_cast<CloneFunction>(symbol) : &::clone;
    }();
    return function;
}

// On the launcher thread, which blocks every signal: the child starts with
// all of them blocked and lifts the block only after resetting them.
pid_t clone_child(ExecPlan& plan, int& clone_error) {
    // Children start one at a time on this thread, so one stack serves all.
    alignas(64) static char stack[kChildStackSize];
    const pid_t pid = c_library_clone()(exec_child, stack + sizeof stack,
                                        CLONE_VM | CLONE_VFORK | SIGCHLD, &plan);
    if (pid < 0) {
        clone_error = errno;
    }
    return pid;
}

}  // namespace

base::Result<int> launch(const LaunchRequest& request) {
    const std::string context = "cannot start '" + request.program + "'";
    if (has_nul(request.program)) {
        return base::Error(context + ": the program name contains a NUL byte");
    }
    for (const std::string& argument : request.arguments) {
        if (has_nul(argument)) {
            return base::Error(context + ": an argument contains a NUL byte");
        }
    }
    for (const std::string& entry : request.environment) {
        if (has_nul(entry)) {
            return base::Error(context + ": an environment variable contains a NUL byte");
        }
    }

    const std::vector<std::string> candidates = candidate_paths(request.program);
    std::vector<const char*> candidate_pointers;
    candidate_pointers.reserve(candidates.size() + 1);
    for (const std::string& candidate : candidates) {
        candidate_pointers.push_back(candidate.c_str());
    }
    candidate_pointers.push_back(nullptr);
    std::vector<char*> argv = c_strings(request.arguments, &request.program);
    std::vector<char*> envp = c_strings(request.environment, nullptr);

    ExecPlan plan;
    plan.candidates = candidate_pointers.data();
    plan.argv = argv.data();
    plan.envp = envp.data();
    plan.stdin_fd = request.stdin_fd;
    plan.stdout_fd = request.stdout_fd;
    plan.stderr_fd = request.stderr_fd;
    plan.parent_pid = static_cast<int>(::getpid());
    plan.last_signal = SIGRTMAX;
    plan.descriptor_cap = descriptor_cap();

    pid_t pid = -1;
    int clone_error = 0;
    // Until the group is admitted, the new child must not pass for an
    // adopted one.
    const std::unique_lock starting = hold_starts();
    if (base::Result<base::Done> ran =
            run_on_launcher_thread([&] { pid = clone_child(plan, clone_error); });
        !ran) {
        return base::Error(context + ": " + ran.error().message());
    }
    if (pid < 0) {
        return base::Error(context, clone_error);
    }
    if (plan.error != 0) {
        reap(pid);
        return base::Error(context, plan.error);
    }
    if (!admit_group(pid)) {
        ::kill(-pid, SIGKILL);
        reap(pid);
        return base::Error(context + ": the program is ending and starts no further process");
    }
    return static_cast<int>(pid);
}

}  // namespace process::detail
