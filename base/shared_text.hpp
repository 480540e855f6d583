// Text that one thread adds to while others copy it or wait for it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

namespace base {

// Shared between a thread that reads a stream into it (see
// background_reader.hpp) and the threads that look at what has arrived. Every
// piece is added under one hold of its lock, so a copy never holds part of a
// piece.
class SharedText {
public:
    void append(std::string_view piece);
    // Nothing more will arrive: a waiter stops waiting.
    void close();

    std::string copy() const;

    // Waits until `holds` is true of the text, the text is closed, or
    // `timeout` has passed; returns whether `holds` is true then.
    bool wait_until(const std::function<bool(std::string_view text)>& holds,
                    std::chrono::nanoseconds timeout) const;

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::string text_;
    bool closed_ = false;
};

}  // namespace base
