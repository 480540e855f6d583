/*
 * Starts child programs with bare system calls, either just waiting for them or also collecting
 * both output streams. A capture sets up two pipes, spawns the child, drops the parent's write
 * ends, polls the read ends until both have ended, and only then waits. Errors come back as text
 * in the result, and a failure to start returns before any wait.
 */
#include "bench/bare_spawn.hpp"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "base/error_text.hpp"
#include "base/fd.hpp"
#include "base/retry.hpp"

namespace bench {
namespace {

// The same read size as the process layer, so both loops make as many calls.

std::string failure(const std::string& what, int errno_value) {
    // The number is a parameter because posix_spawn returns its error, while the other calls leave
    // theirs in errno.
    return base::error_text(what, base::errno_code(errno_value));
}

// The pointers lead into the strings of `texts`, which must outlive them unchanged. The null at
// the end is what posix_spawn needs to find the end of the list.
std::vector<char*> c_strings(const std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    pointers.reserve(texts.size() + 1);
    for (const std::string& text : texts) {
        pointers.push_back(const_cast<char*>(text.c_str()));
    }
    pointers.push_back(nullptr);
    return pointers;
}

// Waits for `pid`; an error message unless it exited with 0.
std::string await_success(pid_t pid, const std::string& program) {
    int status = 0;
    if (base::retry_on_eintr([&] { return ::waitpid(pid, &status, 0); }) < 0) {
        return failure("cannot wait for '" + program + "'", errno);
    }
    // The exit code means something only after a normal exit, so WIFEXITED comes first; death by a
    // signal is a failure too. The message shows the raw status: on Linux, exit code 1 appears as
    // 256.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return "'" + program + "' did not exit with 0 (wait status " + std::to_string(status) + ")";
    }
    return {};
}

}  // namespace

// `argv` must not be empty. Its first entry is used as a path, since posix_spawn, unlike
// posix_spawnp, doesn't search PATH.
BareRun bare_run(const std::vector<std::string>& argv) {
    BareRun run;
    std::vector<char*> pointers = c_strings(argv);
    pid_t pid = -1;
    const int status = ::posix_spawn(&pid, pointers[0], nullptr, nullptr, pointers.data(), environ);
    if (status != 0) {
        run.error = failure("cannot start '" + argv[0] + "'", status);
        return run;
    }
    run.error = await_success(pid, argv[0]);
    return run;
}

BareRun bare_capture(const std::vector<std::string>& argv,
                     const std::vector<std::string>* environment) {
    BareRun run;
    int out[2];
    int err[2];
    // Close-on-exec keeps the original pipe ends out of the new program. The copies that dup2
    // makes on descriptors 1 and 2 don't inherit the flag and stay open.
    if (::pipe2(out, O_CLOEXEC) != 0) {
        run.error = failure("cannot create a pipe", errno);
        return run;
    }
    if (::pipe2(err, O_CLOEXEC) != 0) {
        run.error = failure("cannot create a pipe", errno);
        ::close(out[0]);
        ::close(out[1]);
        return run;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    std::vector<char*> pointers = c_strings(argv);
    // Declared outside the branch because the spawn below reads the pointer array.
    std::vector<char*> child_environment;
    if (environment != nullptr) {
        child_environment = c_strings(*environment);
    }
    pid_t pid = -1;
    const int status = ::posix_spawn(&pid, pointers[0], &actions, nullptr, pointers.data(),
                                     environment != nullptr ? child_environment.data() : environ);
    // The parent's write ends must be closed too: a pipe reports its end only once no write end is
    // open, so the loop below would otherwise wait forever.
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(err[1]);
    if (status != 0) {
        ::close(out[0]);
        ::close(err[0]);
        run.error = failure("cannot start '" + argv[0] + "'", status);
        return run;
    }

    // Both streams are watched together, so a child filling one pipe can't block while we wait on
    // the other. Index i means the same stream in `watched` and `sinks`.
    std::array<pollfd, 2> watched{pollfd{out[0], POLLIN, 0}, pollfd{err[0], POLLIN, 0}};
    std::array<std::string*, 2> sinks{&run.stdout_bytes, &run.stderr_bytes};
    std::array<char, base::kChunkSize> buffer;
    int open_streams = 2;
    while (open_streams > 0) {
        if (base::retry_on_eintr([&] { return ::poll(watched.data(), watched.size(), -1); }) < 0) {
            run.error = failure("cannot poll the child's streams", errno);
            break;
        }
        for (std::size_t i = 0; i < watched.size(); ++i) {
            // Any event leads to a read, not just POLLIN: a hangup may come alone, and the read
            // then returns 0 and ends the stream.
            if (watched[i].fd < 0 || watched[i].revents == 0) {
                continue;
            }
            const ssize_t count = base::retry_on_eintr(
                [&] { return ::read(watched[i].fd, buffer.data(), buffer.size()); });
            if (count > 0) {
                sinks[i]->append(buffer.data(), static_cast<std::size_t>(count));
            } else {
                ::close(watched[i].fd);
                // poll(2) skips negative descriptors.
                watched[i].fd = -1;
                --open_streams;
            }
        }
    }
    // Finds open descriptors only after poll failed. They are closed before the wait, since a
    // child blocked on a full pipe would never exit.
    for (const pollfd& stream : watched) {
        if (stream.fd >= 0) {
            ::close(stream.fd);
        }
    }
    // Waits even after a poll error, so that the child is reaped; the earlier error is the one
    // kept.
    std::string exit_error = await_success(pid, argv[0]);
    if (run.error.empty()) {
        run.error = std::move(exit_error);
    }
    return run;
}

}  // namespace bench
