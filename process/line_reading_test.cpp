// Cutting streams into lines: the line reader of the base layer and the
// background reader in its line mode cut the same contents the same way.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "base/fd.hpp"
#include "base/line_reader.hpp"
#include "process/background_reader.hpp"
#include "process/temp_dir.hpp"
#include "test_support/case_label.hpp"

namespace process {
namespace {

using base::Error;
using base::Fd;
using base::LineReader;
using base::Result;
using test_support::PrintTo;

// The descriptor goes straight into an Fd, which owns it from then on. A failed open is not
// reported here: the Fd is then built from -1.
base::Fd open_read_only(const std::filesystem::path& path) {
    return base::Fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
}

// In each row the lines, joined together, give the content back byte for byte: a newline stays at
// the end of its line, and only the last line may lack one.
struct LineCase {
    const char* label;
    std::string content;
    std::vector<std::string> lines;
};

// Empty content means no lines at all, not one empty line. A carriage return is an ordinary byte:
// "a\r\n\nb\n" gives "a\r\n", then "\n" for the blank line, then "b\n".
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
         std::string s;
         for (int i = 0; i < 30000; ++i) {
             s += std::to_string(i) + "\n";
         }
         return s;
     }(),
     [] {
         // Must run over the same numbers as the loop that builds the content, 0 to 29999, or the
         // row contradicts itself.
         std::vector<std::string> v;
         for (int i = 0; i < 30000; ++i) {
             v.push_back(std::to_string(i) + "\n");
         }
         return v;
     }()},
};

class LineReading : public ::testing::TestWithParam<LineCase> {};

TEST_P(LineReading, SplitsAfterEachNewline) {
    const LineCase& c = GetParam();
    base::Result<TempDir> dir = TempDir::create();
    ASSERT_TRUE(dir.ok()) << dir.error().message();
    const auto path = dir.value().path() / "content";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before it is opened for reading.
    std::ofstream(path, std::ios::binary) << c.content;

    base::LineReader reader(open_read_only(path));
    std::vector<std::string> lines;
    std::string line;
    for (;;) {
        base::Result<bool> more = reader.next_line(line);
        ASSERT_TRUE(more.ok()) << more.error().message();
        // The end is a successful result holding false, distinct from an error; the line is not
        // stored then.
        if (!more.value()) {
            break;
        }
        lines.push_back(line);
    }
    EXPECT_EQ(lines, c.lines);
    // The end stays the end.
    base::Result<bool> again = reader.next_line(line);
    ASSERT_TRUE(again.ok());
    EXPECT_FALSE(again.value());
}

TEST_P(LineReading, TheBackgroundReaderCutsTheSameLines) {
    const LineCase& c = GetParam();
    base::Result<TempDir> dir = TempDir::create();
    ASSERT_TRUE(dir.ok()) << dir.error().message();
    const auto path = dir.value().path() / "content";
    std::ofstream(path, std::ios::binary) << c.content;

    // Written by the reader's thread only, and looked at once it has ended.
    std::vector<std::string> lines;
    std::optional<base::Error> failure;
    BackgroundReader reader(
        open_read_only(path), BackgroundReader::Pieces::lines,
        [&](std::string_view piece) {
            // Copies the bytes, because a string_view does not own what it points at.
            lines.emplace_back(piece);
            return true;
        },
        [&](const std::optional<base::Error>& end) { failure = end; });
    reader.wait();
    // The message is evaluated only when the expectation fails, so an empty optional is not
    // dereferenced.
    EXPECT_FALSE(failure) << failure->message();
    EXPECT_EQ(lines, c.lines);
}

INSTANTIATE_TEST_SUITE_P(Contents, LineReading, ::testing::ValuesIn(kLineCases),
                         test_support::CaseLabel());

// Opening the device write-only succeeds, but reading from that descriptor fails with EBADF, so
// the error arises in the read and not in the open.
TEST(LineReader, ReportsReadErrors) {
    base::LineReader reader(base::Fd(::open("/dev/null", O_WRONLY | O_CLOEXEC)));
    std::string line;
    base::Result<bool> failed = reader.next_line(line);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().code(), EBADF);
}

TEST(LineReader, ReadsLinesFromAPipeAsTheyArrive) {
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    base::Fd write_end(ends[1]);
    base::LineReader reader{base::Fd(ends[0])};
    std::string line;

    // Nine bytes: the whole line "first\n" and the start of the next. The reader must return the
    // first line without waiting for more, since this same thread does the later writes, and must
    // keep "sec" until "ond\n" completes it.
    ASSERT_EQ(::write(write_end.get(), "first\nsec", 9), 9);
    base::Result<bool> first = reader.next_line(line);
    ASSERT_TRUE(first.ok() && first.value());
    EXPECT_EQ(line, "first\n");

    ASSERT_EQ(::write(write_end.get(), "ond\n", 4), 4);
    base::Result<bool> second = reader.next_line(line);
    ASSERT_TRUE(second.ok() && second.value());
    EXPECT_EQ(line, "second\n");

    // Closes the only write end; while it stayed open, the next read would block instead of seeing
    // the end.
    write_end.reset();
    base::Result<bool> end = reader.next_line(line);
    ASSERT_TRUE(end.ok());
    EXPECT_FALSE(end.value());
}

}  // namespace
}  // namespace process
