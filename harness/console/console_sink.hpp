// Serialised writes to the console. The coordinator's report and any test
// output that is not captured share the console; one lock keeps each write
// whole.
//
// Standard output carries the report, so a write to it that fails (a reader
// that hung up, a full disk, a closed descriptor) is remembered and reported
// once to whoever asked to hear of it. A failed write to standard error is
// not: there is nowhere left to say so.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <streambuf>
#include <string_view>

namespace harness {

enum class ConsoleStream { out, err };

class ConsoleSink {
public:
    ConsoleSink(std::streambuf& out, std::streambuf& err) : out_(out), err_(err) {}
    ConsoleSink(const ConsoleSink&) = delete;
    ConsoleSink& operator=(const ConsoleSink&) = delete;

    // Writes the text and flushes, so that it shows before anything that
    // follows. False when it could not be written whole.
    bool write(ConsoleStream stream, std::string_view text);
    // Writes without flushing; returns the number of bytes taken.
    std::streamsize put(ConsoleStream stream, const char* data, std::streamsize size);
    // Returns 0 on success, -1 on failure, as std::streambuf::pubsync.
    int flush(ConsoleStream stream);

    // The errno of the first failed write to standard output (EIO when the
    // stream gave none), if one failed.
    std::optional<int> out_failure() const;
    // Called once, with that errno, on the first failed write to standard
    // output, by the thread that made it (without the sink's lock held).
    void on_out_failure(std::function<void(int error)> listener);

private:
    std::streambuf& buffer(ConsoleStream stream) {
        return stream == ConsoleStream::out ? out_ : err_;
    }
    // Called with the lock held after a write to `stream`; returns whether a
    // failure listener must now be told.
    bool note(ConsoleStream stream, bool ok, int error);
    void tell_listener();

    mutable std::mutex mutex_;
    std::streambuf& out_;
    std::streambuf& err_;
    std::optional<int> out_failure_;
    std::function<void(int)> listener_;
};

}  // namespace harness
