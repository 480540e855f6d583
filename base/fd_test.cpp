/*
 * Tests the handle on real descriptors of /dev/null, asking the kernel through is_open whether a
 * number is still open instead of relying on what the handle says. The cases follow ownership
 * through moves, release and reset, then the outcome of an explicit close, then reads that meet
 * the end of the stream or fail.
 */
#include "base/fd.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace base {
namespace {

// F_GETFD only reads the descriptor's flags, so the probe changes nothing, and it fails once the
// number is closed.
bool is_open(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

TEST(Fd, ClosesOnReleaseAndMovesOwnership) {
    Fd first(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(first.valid());
    const int number = first.get();

    Fd second(std::move(first));
    // The moved-from state is what this test is about.
    EXPECT_FALSE(first.valid());  // NOLINT(bugprone-use-after-move)
    EXPECT_EQ(second.get(), number);
    EXPECT_TRUE(is_open(number));

    Fd third(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    const int replaced = third.get();
    third = std::move(second);
    // Checked before anything else is opened: the kernel gives out the lowest free number, so a
    // reused one would look open.
    EXPECT_FALSE(is_open(replaced)) << "assigning must close the descriptor held before";
    EXPECT_EQ(third.get(), number);

    const int released = third.release();
    EXPECT_FALSE(third.valid());
    EXPECT_TRUE(is_open(released)) << "release hands the descriptor over without closing it";
    ::close(released);

    {
        Fd scoped(::open("/dev/null", O_RDONLY | O_CLOEXEC));
        const int scoped_number = scoped.get();
        scoped.reset();
        EXPECT_FALSE(is_open(scoped_number));
    }
}

TEST(Fd, CloseReportsAFailureAndEmptiesTheHandle) {
    Fd open(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    const int number = open.get();
    const Result<Done> closed = open.close();
    ASSERT_TRUE(closed.ok()) << closed.error().message();
    EXPECT_FALSE(open.valid());
    EXPECT_FALSE(is_open(number));
    EXPECT_TRUE(open.close().ok()) << "an empty handle has nothing to close";

    // A number far above any this program opens: the close itself fails.
    const Result<Done> failed = Fd(std::numeric_limits<int>::max()).close();
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().code(), EBADF);
}

TEST(Fd, ReadSomeReportsEndAndErrors) {
    Fd null_device(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    char buffer[8];
    Result<std::size_t> end = null_device.read_some(buffer, sizeof buffer);
    ASSERT_TRUE(end.ok()) << end.error().message();
    // /dev/null is at its end from the first read, which is a success with 0 bytes and not an
    // error.
    EXPECT_EQ(end.value(), 0u);

    // The descriptor is open but not for reading, so the kernel refuses the read itself with
    // EBADF.
    Fd write_only(::open("/dev/null", O_WRONLY | O_CLOEXEC));
    Result<std::size_t> failed = write_only.read_some(buffer, sizeof buffer);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().code(), EBADF);
    EXPECT_NE(failed.error().message().find(": Bad file descriptor"), std::string::npos)
        << failed.error().message();
}

}  // namespace
}  // namespace base
