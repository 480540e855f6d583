// Serialised writes to the console. The coordinator's report and any test
// output that is not captured share the console; one lock keeps each write
// whole.
#pragma once

#include <mutex>
#include <streambuf>
#include <string_view>

namespace harness {

enum class ConsoleStream { out, err };

class ConsoleSink {
public:
    ConsoleSink(std::streambuf& out, std::streambuf& err) : out_(out), err_(err) {}
    ConsoleSink(const ConsoleSink&) = delete;
    ConsoleSink& operator=(const ConsoleSink&) = delete;

    // Writes the text and flushes, so that it shows before anything that follows.
    void write(ConsoleStream stream, std::string_view text);
    // Writes without flushing; returns the number of bytes taken.
    std::streamsize put(ConsoleStream stream, const char* data, std::streamsize size);
    // Returns 0 on success, -1 on failure, as std::streambuf::pubsync.
    int flush(ConsoleStream stream);

private:
    std::streambuf& buffer(ConsoleStream stream) {
        return stream == ConsoleStream::out ? out_ : err_;
    }

    std::mutex mutex_;
    std::streambuf& out_;
    std::streambuf& err_;
};

}  // namespace harness
