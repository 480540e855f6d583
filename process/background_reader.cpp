#include "process/background_reader.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <system_error>
#include <utility>

#include "base/line_reader.hpp"
#include "base/retry.hpp"

namespace process {

struct BackgroundReader::State {
    State(base::Fd read_from, base::Fd stop_by, Pieces cut_into, OnPiece piece_callback,
          OnEnd end_callback)
        : stream(std::move(read_from)),
          stop_signal(std::move(stop_by)),
          pieces(cut_into),
          on_piece(std::move(piece_callback)),
          on_end(std::move(end_callback)) {}

    // The reader's thread.
    void run() noexcept;
    // Waits until the stream or the stop signal is ready; false when asked to stop.
    bool await_data(std::optional<base::Error>& failure) const;
    // Reads what is there and hands it on; false when the reading is over.
    bool read_chunk(std::optional<base::Error>& failure) const;
    bool read_lines(std::optional<base::Error>& failure);

    base::Fd stream;
    // An eventfd that stop() makes readable. Closed when the reading ends,
    // under `mutex`, so that stop() never writes to a reused number.
    base::Fd stop_signal;
    const Pieces pieces;
    OnPiece on_piece;
    OnEnd on_end;
    std::atomic<bool> stop_requested{false};
    base::LineSplitter lines;
    std::string line;

    std::mutex mutex;
    std::condition_variable ended_changed;
    bool ended = false;
};

namespace {}  // namespace

bool BackgroundReader::State::await_data(std::optional<base::Error>& failure) const {
    std::array<pollfd, 2> watched{pollfd{stream.get(), POLLIN, 0},
                                  pollfd{stop_signal.get(), POLLIN, 0}};
    const int ready =
        base::retry_on_eintr([&] { return ::poll(watched.data(), watched.size(), -1); });
    if (ready < 0) {
        const int error = errno;
        failure = base::Error("cannot wait for the stream", error);
        return false;
    }
    // POLLHUP and POLLERR on the stream call for a read as well: it reports
    // the end of the stream or the failure that ends it.
    return watched[1].revents == 0 && !stop_requested.load();
}

bool BackgroundReader::State::read_chunk(std::optional<base::Error>& failure) const {
    std::array<char, base::kChunkSize> buffer;
    const base::Result<std::size_t> count = stream.read_some(buffer.data(), buffer.size());
    if (!count) {
        failure = count.error();
        return false;
    }
    return count.value() > 0 && on_piece(std::string_view(buffer.data(), count.value()));
}

bool BackgroundReader::State::read_lines(std::optional<base::Error>& failure) {
    const base::Result<std::size_t> count =
        stream.read_some(lines.space(base::kChunkSize), base::kChunkSize);
    lines.commit(count ? count.value() : 0);
    if (!count) {
        failure = count.error();
        return false;
    }
    const bool at_end = count.value() == 0;
    while (lines.next_line(line, at_end)) {
        if (!on_piece(line) || stop_requested.load()) {
            return false;
        }
    }
    return !at_end;
}

void BackgroundReader::State::run() noexcept {
    std::optional<base::Error> failure;
    try {
        while (await_data(failure) &&
               (pieces == Pieces::chunks ? read_chunk(failure) : read_lines(failure)) &&
               !stop_requested.load()) {
        }
    } catch (const std::exception& error) {
        failure = base::Error(std::string("the reader failed: ") + error.what());
    }
    // Closed first, so that a writer sees the reader gone.
    stream.reset();
    try {
        if (on_end) {
            on_end(failure);
        }
    } catch (...) {
        // The end has no one to report to beyond its callback.
    }
    on_piece = nullptr;
    on_end = nullptr;
    {
        const std::lock_guard lock(mutex);
        ended = true;
        stop_signal.reset();
    }
    ended_changed.notify_all();
}

BackgroundReader::BackgroundReader(base::Fd stream, Pieces pieces, OnPiece on_piece, OnEnd on_end,
                                   WhenReleased when_released)
    : when_released_(when_released) {
    const int stop_signal = ::eventfd(0, EFD_CLOEXEC);
    if (stop_signal < 0) {
        throw std::system_error(errno, std::generic_category(),
                                "cannot make the stop signal of a reader thread");
    }
    state_ = std::make_shared<State>(std::move(stream), base::Fd(stop_signal), pieces,
                                     std::move(on_piece), std::move(on_end));
    thread_ = std::thread([state = state_] { state->run(); });
}

BackgroundReader::~BackgroundReader() {
    if (!thread_.joinable()) {
        return;
    }
    if (when_released_ == WhenReleased::detach) {
        thread_.detach();
        return;
    }
    stop();
    thread_.join();
}

void BackgroundReader::stop() noexcept {
    if (!state_) {
        return;
    }
    state_->stop_requested.store(true);
    const std::lock_guard lock(state_->mutex);
    if (!state_->ended) {
        const std::uint64_t one = 1;
        // An eventfd counts up; a write fails only at its (unreachable) maximum.
        (void)base::retry_on_eintr(
            [&] { return ::write(state_->stop_signal.get(), &one, sizeof one); });
    }
}

bool BackgroundReader::wait_for(std::chrono::nanoseconds timeout) {
    if (!state_) {
        return true;
    }
    {
        std::unique_lock lock(state_->mutex);
        if (!state_->ended_changed.wait_for(lock, timeout, [&] { return state_->ended; })) {
            return false;
        }
    }
    wait();
    return true;
}

void BackgroundReader::wait() {
    if (thread_.joinable()) {
        thread_.join();
    }
}

BackgroundReader collect(base::Fd stream, const std::shared_ptr<base::SharedText>& text,
                         BackgroundReader::WhenReleased when_released) {
    return BackgroundReader(
        std::move(stream), BackgroundReader::Pieces::chunks,
        [text](std::string_view chunk) {
            text->append(chunk);
            return true;
        },
        [text](const std::optional<base::Error>&) { text->close(); }, when_released);
}

}  // namespace process
