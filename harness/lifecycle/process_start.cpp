#include "harness/lifecycle/process_start.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include "process/strays.hpp"

namespace harness {

void prepare_process() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGPIPE, &ignore, nullptr);

    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) >= 0) {
            continue;
        }
        // The lowest free descriptor is this one, as those below it are open.
        const int opened = ::open("/dev/null", O_RDONLY);
        if (opened >= 0 && opened != fd) {
            ::dup2(opened, fd);
            ::close(opened);
        }
    }

    // A process a tool detaches from its group (a new session, a double
    // fork) becomes this program's child once its parent is gone, and can
    // be ended with the test. Where the system refuses, what stays in a
    // tool's group, or holds its streams, is still found and ended.
    (void)process::adopt_orphans();
}

}  // namespace harness
