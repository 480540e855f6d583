/*
 * Keeps the text and its closed mark under one mutex. Both changes wake all waiters after
 * unlocking, so that none wakes to a lock still held by its waker.
 */
#include "base/shared_text.hpp"

namespace base {

void SharedText::append(std::string_view piece) {
    {
        const std::lock_guard lock(mutex_);
        text_.append(piece);
    }
    changed_.notify_all();
}

void SharedText::close() {
    {
        const std::lock_guard lock(mutex_);
        closed_ = true;
    }
    changed_.notify_all();
}

std::string SharedText::copy() const {
    const std::lock_guard lock(mutex_);
    return text_;
}

bool SharedText::wait_until(const std::function<bool(std::string_view text)>& holds,
                            std::chrono::nanoseconds timeout) const {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, timeout, [&] { return closed_ || holds(text_); });
    // Asked again because closing or the timeout also ends the wait.
    return holds(text_);
}

}  // namespace base
