/*
 * Passes writes and flushes to the two console buffers under one mutex and watches for the first
 * failure on standard output. Each operation records its result through note() while locked, then
 * calls tell_listener() after unlocking. The listener may therefore use the sink itself without
 * deadlocking.
 */
#include "harness/console/console_sink.hpp"

#include <cerrno>

namespace harness {

bool ConsoleSink::write(ConsoleStream stream, std::string_view text) {
    bool tell = false;
    bool ok = false;
    {
        const std::lock_guard lock(mutex_);
        std::streambuf& target = buffer(stream);
        // Cleared so that a stale value from an earlier call is not recorded as the cause of this
        // failure.
        errno = 0;
        const auto size = static_cast<std::streamsize>(text.size());
        ok = target.sputn(text.data(), size) == size;
        // The flush stands on the left of && so that it runs even after a short write.
        ok = target.pubsync() == 0 && ok;
        tell = note(stream, ok, errno);
    }
    if (tell) {
        tell_listener();
    }
    return ok;
}

std::streamsize ConsoleSink::put(ConsoleStream stream, const char* data, std::streamsize size) {
    bool tell = false;
    std::streamsize taken = 0;
    {
        const std::lock_guard lock(mutex_);
        errno = 0;
        taken = buffer(stream).sputn(data, size);
        tell = note(stream, taken == size, errno);
    }
    if (tell) {
        tell_listener();
    }
    return taken;
}

int ConsoleSink::flush(ConsoleStream stream) {
    bool tell = false;
    int result = 0;
    {
        const std::lock_guard lock(mutex_);
        errno = 0;
        result = buffer(stream).pubsync();
        tell = note(stream, result == 0, errno);
    }
    if (tell) {
        tell_listener();
    }
    return result;
}

std::optional<int> ConsoleSink::out_failure() const {
    const std::lock_guard lock(mutex_);
    return out_failure_;
}

void ConsoleSink::on_out_failure(std::function<void(int error)> listener) {
    const std::lock_guard lock(mutex_);
    listener_ = std::move(listener);
}

// Once out_failure_ is set, later failures return false here, which keeps the first errno and
// limits the listener to one call. If no listener is registered at that moment, one added later is
// not called, though out_failure() still gives the error.
bool ConsoleSink::note(ConsoleStream stream, bool ok, int error) {
    if (ok || stream != ConsoleStream::out || out_failure_) {
        return false;
    }
    out_failure_ = error != 0 ? error : EIO;
    return static_cast<bool>(listener_);
}

void ConsoleSink::tell_listener() {
    std::function<void(int)> listener;
    int error = 0;
    {
        const std::lock_guard lock(mutex_);
        // Copied under the lock so that the call below can run without it, even if another thread
        // replaces listener_ meanwhile.
        listener = listener_;
        // Holds a value here, because note() sets it before asking for this call and nothing
        // clears it.
        error = *out_failure_;
    }
    if (listener) {
        listener(error);
    }
}

}  // namespace harness
