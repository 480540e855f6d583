// The baselines of the process benchmarks: starting and draining a child with
// nothing but posix_spawn, pipe2, poll, read and waitpid, so that what the
// process layer adds on top of the same system calls shows as a ratio.
#pragma once

#include <string>
#include <vector>

namespace bench {

// What a baseline run produced; `error` is empty when it went well.
struct BareRun {
    std::string error;
    std::string stdout_bytes;
    std::string stderr_bytes;
};

// Starts `argv[0]` with no file actions and no attributes, and waits for it.
// Fails when it cannot start or does not exit with 0.
BareRun bare_run(const std::vector<std::string>& argv);

// Starts `argv[0]` with its standard output and standard error on two
// close-on-exec pipes, reads both with poll(2) into strings until both end,
// then waits. Fails when it cannot start or does not exit with 0. The child
// gets `environment` ("NAME=value" entries) when given, else ours.
BareRun bare_capture(const std::vector<std::string>& argv,
                     const std::vector<std::string>* environment = nullptr);

}  // namespace bench
