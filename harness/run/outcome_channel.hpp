// The channel over which test threads hand their results to the coordinator.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>

#include "base/clock.hpp"

namespace harness {

// Senders wait only for the mutex, never for space in the queue; receivers sleep until it holds a
// message.
template <class Message>
class OutcomeChannel {
public:
    void send(Message message) {
        {
            const std::lock_guard lock(mutex_);
            queue_.push_back(std::move(message));
        }
        // Sent after unlocking, so the woken receiver need not wait for the sender's lock.
        ready_.notify_one();
    }

    Message receive() {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [&] { return !queue_.empty(); });
        return take();
    }

    // Empty when nothing arrived before `deadline`.
    std::optional<Message> receive_until(base::RunClock::time_point deadline) {
        std::unique_lock lock(mutex_);
        // The predicate decides, so a message already queued is returned even when the deadline
        // has passed.
        if (!ready_.wait_until(lock, deadline, [&] { return !queue_.empty(); })) {
            return std::nullopt;
        }
        return take();
    }

private:
    // The caller holds the mutex and has found the queue non-empty.
    Message take() {
        Message message = std::move(queue_.front());
        queue_.pop_front();
        return message;
    }

    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<Message> queue_;
};

}  // namespace harness
