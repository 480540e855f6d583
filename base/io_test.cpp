// Whole writes and reads over a pipe.
#include "base/io.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <thread>

namespace base {
namespace {

// Both ends of a close-on-exec pipe, closed at the end of the test.
class Pipe : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(::pipe2(ends_, O_CLOEXEC), 0) << std::strerror(errno); }
    void TearDown() override {
        close_read_end();
        close_write_end();
    }

    int read_end() const { return ends_[0]; }
    int write_end() const { return ends_[1]; }
    void close_read_end() { close_end(0); }
    void close_write_end() { close_end(1); }

private:
    void close_end(int which) {
        if (ends_[which] >= 0) {
            ::close(ends_[which]);
            ends_[which] = -1;
        }
    }

    int ends_[2] = {-1, -1};
};

// More than a pipe holds, so that the writer blocks and writes in parts while
// the reader drains; each byte tells its place.
std::string numbered_bytes(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>(i % 251);
    }
    return bytes;
}

TEST_F(Pipe, WritesAndReadsEveryByteBeyondWhatThePipeHolds) {
    const std::string sent = numbered_bytes(std::size_t{1} << 20);
    std::error_code written;
    std::thread writer([&] {
        written = write_all(write_end(), sent);
        close_write_end();
    });
    std::string received = "kept:";
    const std::error_code read = read_all(read_end(), received);
    writer.join();
    EXPECT_FALSE(written) << written.message();
    EXPECT_FALSE(read) << read.message();
    EXPECT_TRUE(received == "kept:" + sent) << "read " << received.size() << " bytes";
}

TEST_F(Pipe, AWriteToAGoneReaderReportsTheBrokenPipe) {
    // With SIGPIPE's default action this whole test program would end.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction previous {};
    ASSERT_EQ(::sigaction(SIGPIPE, &ignore, &previous), 0);
    close_read_end();
    const std::error_code error = write_all(write_end(), "lost");
    ::sigaction(SIGPIPE, &previous, nullptr);
    EXPECT_EQ(error, std::errc::broken_pipe);
}

TEST_F(Pipe, NothingToWriteSucceedsWithoutWriting) {
    close_read_end();
    EXPECT_FALSE(write_all(write_end(), ""));
}

TEST(ReadAll, AFailedReadKeepsWhatCameBeforeAndReportsTheError) {
    std::string into = "before";
    const std::error_code error = read_all(-1, into);
    EXPECT_EQ(error, std::errc::bad_file_descriptor);
    EXPECT_EQ(into, "before");
}

}  // namespace
}  // namespace base
