#include "selftest/stand_in.hpp"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "base/error_text.hpp"

#ifndef ROOK_STAND_IN_PATH
#error "ROOK_STAND_IN_PATH must name the stand-in tool's executable"
#endif

namespace selftest {

namespace {

constexpr const char* kStandIn = ROOK_STAND_IN_PATH;

// The one other thread of this program, the process layer's launcher, only
// waits for work: exit() has nothing of its to tear down.
[[noreturn]] void die(const std::string& message) {
    std::fprintf(stderr, "fault_rook: %s\n", message.c_str());
    std::exit(125);  // NOLINT(concurrency-mt-unsafe): see above
}

}  // namespace

void exec_stand_in(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(kStandIn));
    for (const auto& arg : args) {
        // execv wants non-const pointers but does not change the strings; argv only borrows them
        // from args.
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    ::execv(kStandIn, argv.data());
    die(base::error_text("cannot start the stand-in " ROOK_STAND_IN_PATH, base::errno_code(errno)));
}

process::Output run_stand_in(const std::vector<std::string>& args) {
    base::Result<process::Child> child = process::Command(kStandIn).args(args).spawn();
    if (!child) {
        die(child.error().message());
    }
    base::Result<process::Output> output = child.value().wait_with_output();
    if (!output) {
        die(output.error().message());
    }
    return std::move(output).value();
}

void finish_like(const process::Output& run) {
    if (run.status.signaled()) {
        // An inherited handler or ignored signal could let raise return, hence the reset first.
        // Death by signal skips stdio flushing, so callers flush beforehand.
        const int sig = run.status.signal();
        ::signal(sig, SIG_DFL);
        ::raise(sig);
    }
    // Reached after a signal only if raise returned; exited() is then false, giving 125.
    std::exit(run.status.exited() ? run.exit_code() : 125);  // NOLINT(concurrency-mt-unsafe)
}

}  // namespace selftest
