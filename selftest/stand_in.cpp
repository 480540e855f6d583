#include "selftest/stand_in.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <system_error>

#ifndef ROOK_STAND_IN_PATH
#error "ROOK_STAND_IN_PATH must name the stand-in tool's executable"
#endif

namespace selftest {

namespace {

constexpr const char* kStandIn = ROOK_STAND_IN_PATH;

[[noreturn]] void die(const char* what) {
    std::fprintf(stderr, "fault_rook: %s: %s\n", what,
                 std::generic_category().message(errno).c_str());
    std::exit(125);  // NOLINT(concurrency-mt-unsafe): this program has one thread
}

std::vector<char*> make_argv(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(kStandIn));
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    return argv;
}

// Reads whatever is available on `fd` into `sink`; false once the stream ended.
bool drain_some(int fd, std::string& sink) {
    char buffer[8192];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            sink.append(buffer, static_cast<std::size_t>(n));
            return true;
        }
        if (n == 0) return false;
        if (errno == EINTR) continue;
        die("reading the stand-in's output");
    }
}

}  // namespace

bool StandInRun::exited() const noexcept { return WIFEXITED(wait_status); }

int StandInRun::exit_code() const noexcept { return WEXITSTATUS(wait_status); }

void exec_stand_in(const std::vector<std::string>& args) {
    auto argv = make_argv(args);
    ::execv(kStandIn, argv.data());
    die("cannot start the stand-in " ROOK_STAND_IN_PATH);
}

StandInRun run_stand_in(const std::vector<std::string>& args) {
    int out_pipe[2];
    int err_pipe[2];
    if (::pipe2(out_pipe, O_CLOEXEC) != 0 || ::pipe2(err_pipe, O_CLOEXEC) != 0) die("pipe");
    auto argv = make_argv(args);

    const pid_t pid = ::fork();
    if (pid < 0) die("fork");
    if (pid == 0) {
        if (::dup2(out_pipe[1], STDOUT_FILENO) < 0 || ::dup2(err_pipe[1], STDERR_FILENO) < 0)
            _exit(126);
        ::execv(kStandIn, argv.data());
        std::fprintf(stderr, "fault_rook: cannot start the stand-in %s: %s\n", kStandIn,
                     std::generic_category().message(errno).c_str());
        _exit(127);
    }
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);

    StandInRun run;
    pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&run.stdout_bytes, &run.stderr_bytes};
    int open_streams = 2;
    while (open_streams > 0) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            die("poll");
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            if (!drain_some(fds[i].fd, *sinks[i])) {
                ::close(fds[i].fd);
                fds[i].fd = -1;
                --open_streams;
            }
        }
    }
    while (::waitpid(pid, &run.wait_status, 0) < 0) {
        if (errno != EINTR) die("waitpid");
    }
    return run;
}

void write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return;  // the reader went away; what is left has no one to read it
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

void finish_like(const StandInRun& run) {
    if (WIFSIGNALED(run.wait_status)) {
        const int sig = WTERMSIG(run.wait_status);
        ::signal(sig, SIG_DFL);
        ::raise(sig);
    }
    std::exit(run.exited() ? run.exit_code() : 125);  // NOLINT(concurrency-mt-unsafe): one thread
}

}  // namespace selftest
