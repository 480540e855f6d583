// Reading a stream on a thread of its own while the rest of the program goes
// on: a child's output that must be drained while the child runs, or watched
// while it arrives.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <thread>

#include "base/fd.hpp"
#include "base/result.hpp"
#include "base/shared_text.hpp"

namespace process {

// Reads one stream and hands each piece that arrives to a callback, on a
// thread of its own, until the stream ends, a read fails, the callback wants
// no more, or the owner asks it to stop. It then closes the stream and lets
// go of its callbacks (and of whatever they hold).
class BackgroundReader {
public:
    enum class Pieces {
        chunks,  // what each read returned
        lines,   // up to and including each "\n"; at the end, whatever is left
    };
    // What the owner's release of the reader does to a reader that still runs.
    enum class WhenReleased {
        stop,    // stop it and wait until it has stopped
        detach,  // leave it to end by itself when the stream or the callback does
    };
    // On the reader's thread, with each piece in order; false ends the reading.
    using OnPiece = std::function<bool(std::string_view piece)>;
    // On the reader's thread, once, after the last piece: the failure that
    // ended the reading, if one did.
    using OnEnd = std::function<void(const std::optional<base::Error>& failure)>;

    // Starts reading. Throws std::system_error, as std::thread does, when the
    // thread or its stop signal cannot be made.
    BackgroundReader(base::Fd stream, Pieces pieces, OnPiece on_piece, OnEnd on_end = {},
                     WhenReleased when_released = WhenReleased::stop);
    BackgroundReader(BackgroundReader&& other) noexcept = default;
    BackgroundReader& operator=(BackgroundReader&&) = delete;
    BackgroundReader(const BackgroundReader&) = delete;
    BackgroundReader& operator=(const BackgroundReader&) = delete;
    ~BackgroundReader();

    // Asks the reader to stop: at once while it waits for the stream, even
    // when another process keeps the stream open; after the piece in hand
    // while a callback runs. Returns without waiting.
    void stop() noexcept;
    // Waits until the reader has ended: true once it has, false when
    // `timeout` came first.
    bool wait_for(std::chrono::nanoseconds timeout);
    // Waits until the reader has ended, however long that takes.
    void wait();

private:
    struct State;
    std::shared_ptr<State> state_;
    std::thread thread_;
    WhenReleased when_released_;
};

// A reader that appends each chunk of `stream` to `text` and closes `text` at
// the end of the reading.
BackgroundReader collect(
    base::Fd stream, const std::shared_ptr<base::SharedText>& text,
    BackgroundReader::WhenReleased when_released = BackgroundReader::WhenReleased::stop);

}  // namespace process
