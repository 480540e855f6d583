// A count shared between a test and the test bodies that the harness runs on
// threads of their own.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace test_support {

// A count that test bodies raise, lower and wait for. Waits give up after a
// generous time, so that a harness fault shows up as a failed check instead of
// a hang; they never decide a result on their own.
class SharedCount {
public:
    static constexpr std::chrono::seconds kPatience{30};

    void reset() {
        const std::lock_guard lock(mutex_);
        value_ = 0;
        highest_ = 0;
    }
    void add(long delta) {
        {
            const std::lock_guard lock(mutex_);
            value_ += delta;
            if (value_ > highest_) {
                highest_ = value_;
            }
        }
        changed_.notify_all();
    }
    // Raises the count and returns its new value.
    long raise() {
        long now = 0;
        {
            const std::lock_guard lock(mutex_);
            now = ++value_;
            if (value_ > highest_) {
                highest_ = value_;
            }
        }
        changed_.notify_all();
        return now;
    }
    bool wait_for_value(long at_least) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, kPatience, [&] { return value_ >= at_least; });
    }
    bool wait_for_highest(long at_least) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, kPatience, [&] { return highest_ >= at_least; });
    }
    long value() const {
        const std::lock_guard lock(mutex_);
        return value_;
    }
    long highest() const {
        const std::lock_guard lock(mutex_);
        return highest_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    long value_ = 0;
    long highest_ = 0;
};

}  // namespace test_support
