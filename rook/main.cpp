// rook: the command-line entry. Everything else lives in native_rook_stand_in_core.
#include <unistd.h>

#include <csignal>
#include <iostream>
#include <string>
#include <vector>

#include "rook/cli.hpp"

int main(int argc, char** argv) {
    // A reader that went away must show up as a failed write, so a poller can
    // put its messages back instead of dying with them half handed over.
    std::signal(SIGPIPE, SIG_IGN);
    std::ios::sync_with_stdio(false);

    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    rook::Context ctx(rook::Env::from_process(), std::cin, std::cout, std::cerr,
                      static_cast<std::int64_t>(::getppid()));
    int code = rook::dispatch(ctx, args);
    std::cout.flush();
    return code;
}
