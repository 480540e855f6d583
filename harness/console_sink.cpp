/*
 * Guards both console buffers with one mutex, so that writes from different threads do not mix.
 */
#include "harness/console_sink.hpp"

namespace harness {

void ConsoleSink::write(ConsoleStream stream, std::string_view text) {
    // Held across the write and the flush, so no other thread's text can come between them. The
    // results of both are dropped.
    const std::lock_guard lock(mutex_);
    std::streambuf& target = buffer(stream);
    target.sputn(text.data(), static_cast<std::streamsize>(text.size()));
    target.pubsync();
}

std::streamsize ConsoleSink::put(ConsoleStream stream, const char* data, std::streamsize size) {
    const std::lock_guard lock(mutex_);
    return buffer(stream).sputn(data, size);
}

int ConsoleSink::flush(ConsoleStream stream) {
    const std::lock_guard lock(mutex_);
    return buffer(stream).pubsync();
}

}  // namespace harness
