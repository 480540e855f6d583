/*
 * Checks descriptor ownership and line splitting against real descriptors: /dev/null, temporary
 * files and a pipe. The ownership tests note a descriptor's number and ask the kernel whether it
 * is still open after the handle has changed. One table of contents and expected lines drives both
 * LineReader and BackgroundReader, so the two must cut a stream identically.
 */
#include "process/fd.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "process/background_reader.hpp"
#include "process/temp_dir.hpp"
#include "process/test_support.hpp"

namespace process {
namespace {

using testing::PrintTo;

// F_GETFD changes nothing and fails for a number that is not open. It sees only the number, so a
// check for closing must come before another open can reuse it.
bool is_open(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

Fd open_read_only(const std::filesystem::path& path) {
    return Fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
}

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
    // `third` already owns a descriptor here, so this covers the path where assignment must close
    // the old one before taking over the new.
    third = std::move(second);
    EXPECT_FALSE(is_open(replaced)) << "assigning must close the descriptor held before";
    EXPECT_EQ(third.get(), number);

    // After release no handle owns the number, so the test has to close it itself.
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
    // Reading /dev/null gives 0 bytes at once, which is how end of stream looks to read_some.
    Fd null_device(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    char buffer[8];
    Result<std::size_t> end = null_device.read_some(buffer, sizeof buffer);
    ASSERT_TRUE(end.ok()) << end.error().message();
    EXPECT_EQ(end.value(), 0u);

    // The descriptor is open but not for reading, so read fails with EBADF without any need for a
    // closed number.
    Fd write_only(::open("/dev/null", O_WRONLY | O_CLOEXEC));
    Result<std::size_t> failed = write_only.read_some(buffer, sizeof buffer);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().code(), EBADF);
    EXPECT_NE(failed.error().message().find(": Bad file descriptor"), std::string::npos)
        << failed.error().message();
}

struct LineCase {
    const char* label;
    std::string content;
    std::vector<std::string> lines;
};

// The expected lines keep their '\n', and a '\r' before it is ordinary content. The long line
// spans several 65536-byte reads of LineReader: three give 196608 bytes, and its newline at offset
// 200000 comes with the fourth.
const LineCase kLineCases[] = {
    {"empty", "", {}},
    {"one_line", "READY:x\n", {"READY:x\n"}},
    {"no_final_newline", "a\nlast", {"a\n", "last"}},
    {"crlf_and_blank", "a\r\n\nb\n", {"a\r\n", "\n", "b\n"}},
    {"only_newlines", "\n\n", {"\n", "\n"}},
    {"line_longer_than_buffer",
     std::string(200000, 'x') + "\ny",
     {std::string(200000, 'x') + "\n", "y"}},
    {"many_short_lines",
     [] {
         // The numbers 0 to 29999 with their newlines make 168890 bytes, so some lines straddle
         // two reads and consumed lines are dropped from the buffer in between.
         std::string s;
         for (int i = 0; i < 30000; ++i) {
             s += std::to_string(i) + "\n";
         }
         return s;
     }(),
     [] {
         std::vector<std::string> v;
         for (int i = 0; i < 30000; ++i) {
             v.push_back(std::to_string(i) + "\n");
         }
         return v;
     }()},
};

class LineReaderTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(LineReaderTest, SplitsAfterEachNewline) {
    const LineCase& c = GetParam();
    Result<TempDir> dir = TempDir::create();
    ASSERT_TRUE(dir.ok()) << dir.error().message();
    const auto path = dir.value().path() / "content";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the reader opens it. Binary mode keeps the line ends as written.
    std::ofstream(path, std::ios::binary) << c.content;

    LineReader reader(open_read_only(path));
    std::vector<std::string> lines;
    std::string line;
    for (;;) {
        Result<bool> more = reader.next_line(line);
        ASSERT_TRUE(more.ok()) << more.error().message();
        if (!more.value()) {
            break;
        }
        // Stores a copy, because next_line overwrites `line` on each call.
        lines.push_back(line);
    }
    EXPECT_EQ(lines, c.lines);
    // The end stays the end.
    Result<bool> again = reader.next_line(line);
    // Once LineReader has seen the end and handed out the rest, it answers false without reading
    // again.
    ASSERT_TRUE(again.ok());
    EXPECT_FALSE(again.value());
}

TEST_P(LineReaderTest, TheBackgroundReaderCutsTheSameLines) {
    const LineCase& c = GetParam();
    Result<TempDir> dir = TempDir::create();
    ASSERT_TRUE(dir.ok()) << dir.error().message();
    const auto path = dir.value().path() / "content";
    std::ofstream(path, std::ios::binary) << c.content;

    // Written by the reader's thread only, and looked at once it has ended.
    std::vector<std::string> lines;
    // Stays empty when the reader ends without an error.
    std::optional<Error> failure;
    BackgroundReader reader(
        open_read_only(path), BackgroundReader::Pieces::lines,
        [&](std::string_view piece) {
            lines.emplace_back(piece);
            return true;
        },
        [&](const std::optional<Error>& end) { failure = end; });
    reader.wait();
    // The message is evaluated only if the expectation fails, so `failure` is not dereferenced
    // while empty.
    EXPECT_FALSE(failure) << failure->message();
    EXPECT_EQ(lines, c.lines);
}

// Runs both parameterised tests above on every row.
INSTANTIATE_TEST_SUITE_P(Contents, LineReaderTest, ::testing::ValuesIn(kLineCases),
                         testing::CaseLabel());

// The buffer starts empty, so the first call must read, and the write-only descriptor makes that
// fail.
TEST(LineReader, ReportsReadErrors) {
    LineReader reader(Fd(::open("/dev/null", O_WRONLY | O_CLOEXEC)));
    std::string line;
    Result<bool> failed = reader.next_line(line);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().code(), EBADF);
}

TEST(LineReader, ReadsLinesFromAPipeAsTheyArrive) {
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    Fd write_end(ends[1]);
    // The braces matter: with parentheses this would declare a function taking an array of Fd
    // named `ends`.
    LineReader reader{Fd(ends[0])};
    std::string line;

    // Nine bytes hold one whole line and the start of the next. The first call returns "first\n"
    // and leaves "sec" buffered.
    ASSERT_EQ(::write(write_end.get(), "first\nsec", 9), 9);
    Result<bool> first = reader.next_line(line);
    ASSERT_TRUE(first.ok() && first.value());
    EXPECT_EQ(line, "first\n");

    // The second call finds no newline in "sec", reads these four bytes behind it and returns the
    // joined line.
    ASSERT_EQ(::write(write_end.get(), "ond\n", 4), 4);
    Result<bool> second = reader.next_line(line);
    ASSERT_TRUE(second.ok() && second.value());
    EXPECT_EQ(line, "second\n");

    // The pipe reports its end only once its last write end is closed; with this one open, the
    // next call would block.
    write_end.reset();
    Result<bool> end = reader.next_line(line);
    ASSERT_TRUE(end.ok());
    EXPECT_FALSE(end.value());
}

}  // namespace
}  // namespace process
