// Retries of system calls that a signal interrupted.
#include "base/retry.hpp"

#include <gtest/gtest.h>

#include <cerrno>

namespace base {
namespace {

TEST(RetryOnEintr, RepeatsOnlyInterruptedCalls) {
    int calls = 0;
    const int result = retry_on_eintr([&] {
        ++calls;
        errno = calls < 3 ? EINTR : EAGAIN;
        return -1;
    });
    EXPECT_EQ(result, -1);
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(errno, EAGAIN);
    EXPECT_EQ(retry_on_eintr([] { return 7L; }), 7L);
}

}  // namespace
}  // namespace base
