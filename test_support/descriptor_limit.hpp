// A process that may open no more descriptors, for the tests of what fails
// when a descriptor cannot be had.
#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace test_support {

// Lowers this process's limit on open descriptors to the count it has open,
// so that opening one more fails with EMFILE ("Too many open files"). For the
// copy of a test program that a death test runs: the limit is not restored.
inline bool allow_no_more_descriptors() {
    // Descriptors are handed out lowest first: below this one all are taken.
    const int lowest_free = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (lowest_free < 0) {
        return false;
    }
    ::close(lowest_free);
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) {
        return false;
    }
    limit.rlim_cur = static_cast<rlim_t>(lowest_free);
    return ::setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

}  // namespace test_support
