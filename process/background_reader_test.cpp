// The background reader and the text it fills: every byte arrives in order,
// the reader ends with its stream, with its callback's wish or when asked to,
// and releasing it either stops it or leaves it to end by itself.
#include "process/background_reader.hpp"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "base/io.hpp"
#include "base/shared_text.hpp"

namespace process {
namespace {

using namespace std::chrono_literals;

// Far more than any of these tests needs; only a broken build waits so long.
constexpr auto kPatience = 60s;

// A connected pair of stream sockets standing in for a pipe: writing after
// the reader has gone reports an error instead of raising SIGPIPE.
struct Stream {
    base::Fd read_end;
    base::Fd write_end;
};

Stream make_stream() {
    int ends[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    return {base::Fd(ends[0]), base::Fd(ends[1])};
}

bool holds(const base::SharedText& text, std::string_view part) {
    return text.wait_until([&](std::string_view now) { return now.find(part) != now.npos; },
                           kPatience);
}

TEST(BackgroundReader, CollectsEveryChunkInOrderUntilTheStreamEnds) {
    Stream stream = make_stream();
    auto text = std::make_shared<base::SharedText>();
    BackgroundReader reader = collect(std::move(stream.read_end), text);
    std::string sent;
    for (int i = 0; i < 20000; ++i) {
        sent += "piece " + std::to_string(i) + "\n";
    }
    ASSERT_FALSE(base::write_all(stream.write_end.get(), sent));
    stream.write_end.reset();
    EXPECT_TRUE(reader.wait_for(kPatience)) << "the end of the stream did not end the reader";
    EXPECT_TRUE(text->copy() == sent) << text->copy().size() << " of " << sent.size() << " bytes";
}

TEST(BackgroundReader, ACallbackThatWantsNoMoreEndsTheReadingAndClosesTheStream) {
    Stream stream = make_stream();
    std::string seen;
    BackgroundReader reader(std::move(stream.read_end), BackgroundReader::Pieces::lines,
                            [&](std::string_view line) {
                                seen += line;
                                return line != "enough\n";
                            });
    ASSERT_FALSE(base::write_all(stream.write_end.get(), "one\nenough\nnever seen\n"));
    reader.wait();
    EXPECT_EQ(seen, "one\nenough\n");
    // The writer sees the reader gone.
    EXPECT_EQ(::send(stream.write_end.get(), "x", 1, MSG_NOSIGNAL), -1);
}

TEST(BackgroundReader, StopEndsAReaderWhoseStreamStaysOpen) {
    // Another holder of the write end, here this test, keeps the stream from
    // ending: only a stop ends the reader.
    Stream stream = make_stream();
    std::atomic<bool> ended{false};
    std::optional<base::Error> failure;
    BackgroundReader reader(
        std::move(stream.read_end), BackgroundReader::Pieces::chunks,
        [](std::string_view) { return true; },
        [&](const std::optional<base::Error>& end) {
            failure = end;
            ended = true;
        });
    EXPECT_FALSE(reader.wait_for(50ms)) << "the reader ended while its stream was open";
    reader.stop();
    ASSERT_TRUE(reader.wait_for(kPatience));
    EXPECT_TRUE(ended.load());
    EXPECT_FALSE(failure) << "a stop is not a failure: " << failure->message();
}

TEST(BackgroundReader, ReleasingAStoppingReaderStopsItAtOnce) {
    Stream stream = make_stream();
    std::atomic<bool> ended{false};
    const auto start = std::chrono::steady_clock::now();
    {
        BackgroundReader reader(
            std::move(stream.read_end), BackgroundReader::Pieces::chunks,
            [](std::string_view) { return true; },
            [&](const std::optional<base::Error>&) { ended = true; });
    }
    EXPECT_TRUE(ended.load()) << "the release returned before the reader had ended";
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
}

TEST(BackgroundReader, AReleasedDetachedReaderReadsOnUntilTheStreamEnds) {
    Stream stream = make_stream();
    auto text = std::make_shared<base::SharedText>();
    {
        BackgroundReader reader =
            collect(std::move(stream.read_end), text, BackgroundReader::WhenReleased::detach);
    }
    ASSERT_FALSE(base::write_all(stream.write_end.get(), "after the release\n"));
    EXPECT_TRUE(holds(*text, "after the release\n"));
    stream.write_end.reset();
    // The end closes the text, so a waiter for what never comes stops waiting.
    EXPECT_FALSE(holds(*text, "never written"));
    EXPECT_EQ(text->copy(), "after the release\n");
}

TEST(BackgroundReader, AReadFailureReachesTheEnd) {
    // A directory polls as ready, and reading it fails.
    base::Fd directory(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(directory.valid());
    std::optional<base::Error> failure;
    BackgroundReader reader(
        std::move(directory), BackgroundReader::Pieces::chunks,
        [](std::string_view) { return true; },
        [&](const std::optional<base::Error>& end) { failure = end; });
    reader.wait();
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->code(), EISDIR) << failure->message();
}

TEST(BackgroundReader, LetsGoOfItsCallbacksWhenItEnds) {
    Stream stream = make_stream();
    auto held = std::make_shared<int>(0);
    BackgroundReader reader(std::move(stream.read_end), BackgroundReader::Pieces::chunks,
                            [held](std::string_view) { return true; });
    stream.write_end.reset();
    reader.wait();
    EXPECT_EQ(held.use_count(), 1) << "the ended reader still holds what its callback held";
}

TEST(SharedText, ACopyNeverHoldsPartOfAPiece) {
    base::SharedText text;
    std::thread writer([&] {
        for (int i = 0; i < 2000; ++i) {
            text.append("0123456789\n");
        }
        text.close();
    });
    for (int i = 0; i < 200; ++i) {
        ASSERT_EQ(text.copy().size() % 11, 0U);
    }
    writer.join();
    EXPECT_EQ(text.copy().size(), 2000U * 11U);
}

TEST(SharedText, AWaitEndsWhenTheTextHoldsWhatIsWantedWhenItClosesOrAtTheTimeout) {
    base::SharedText text;
    const auto has_done = [](std::string_view now) { return now.find("done") != now.npos; };
    EXPECT_FALSE(text.wait_until(has_done, 20ms));

    std::thread writer([&] { text.append("all done"); });
    EXPECT_TRUE(text.wait_until(has_done, kPatience));
    writer.join();

    base::SharedText closed;
    std::thread closer([&] { closed.close(); });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(closed.wait_until(has_done, kPatience));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s) << "the close did not end the wait";
    closer.join();
}

}  // namespace
}  // namespace process
