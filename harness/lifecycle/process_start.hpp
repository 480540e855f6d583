// What the program does to its own process before anything else, so that
// neither a reader that hangs up nor a closed standard stream can turn into a
// silent death or a misdirected report.
#pragma once

namespace harness {

// Ignores SIGPIPE, so that writing to a reader that has gone fails with EPIPE
// instead of ending the program (children start with it at its default).
// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed, so that no
// file the program opens later becomes one of them; it is opened for reading
// only, so a report written to a standard stream that was closed fails
// (EBADF) instead of vanishing. Adopts the orphans of the tools it starts
// (process/strays.hpp).
void prepare_process();

}  // namespace harness
