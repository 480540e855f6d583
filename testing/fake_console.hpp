// Helpers for the harness's own tests: a console whose streams, environment,
// terminal flag and processor count the test controls.
#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "harness/console/console.hpp"
#include "harness/entry.hpp"
#include "harness/test_desc.hpp"

namespace test_support {

// A test body that passes at once.
inline void empty_test() {}

// Lowers this process's limit on open descriptors to the count it has open,
// so that opening one more fails with EMFILE ("Too many open files"). For the
// copy of a test program that a death test runs: the limit is not restored.
inline bool allow_no_more_descriptors() {
    // Descriptors are handed out lowest first: below this one all are taken.
    const int lowest_free = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (lowest_free < 0) {
        return false;
    }
    ::close(lowest_free);
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) {
        return false;
    }
    limit.rlim_cur = static_cast<rlim_t>(lowest_free);
    return ::setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

// A text stream that takes `capacity` bytes and then fails every write with
// ENOSPC, as a full disk does. A test body may wait for text that the
// harness writes from another thread.
class FillingBuffer final : public std::streambuf {
public:
    std::size_t capacity = static_cast<std::size_t>(-1);

    // Once the writing is over.
    const std::string& str() const { return text_; }

    // Waits until the text holds `wanted`, for at most `timeout`.
    bool wait_for(std::string_view wanted, std::chrono::nanoseconds timeout) const {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout,
                                 [&] { return text_.find(wanted) != std::string::npos; });
    }

protected:
    std::streamsize xsputn(const char* data, std::streamsize size) override {
        std::size_t accepted = 0;
        {
            const std::lock_guard lock(mutex_);
            const std::size_t room = capacity - std::min(text_.size(), capacity);
            accepted = std::min(static_cast<std::size_t>(size), room);
            text_.append(data, accepted);
        }
        changed_.notify_all();
        if (accepted < static_cast<std::size_t>(size)) {
            full_ = true;
            errno = ENOSPC;
        }
        return static_cast<std::streamsize>(accepted);
    }
    int_type overflow(int_type ch) override {
        if (traits_type::eq_int_type(ch, traits_type::eof())) {
            return traits_type::not_eof(ch);
        }
        const char c = traits_type::to_char_type(ch);
        return xsputn(&c, 1) == 1 ? ch : traits_type::eof();
    }
    int sync() override {
        if (!full_) {
            return 0;
        }
        errno = ENOSPC;
        return -1;
    }

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::string text_;
    bool full_ = false;
};

class FakeConsole final : public harness::Console {
public:
    std::streambuf& out() override { return out_; }
    std::streambuf& err() override { return err_; }
    bool out_is_terminal() const override { return terminal; }
    std::optional<std::string> environment(const std::string& name) const override {
        const auto it = variables.find(name);
        if (it == variables.end()) {
            return std::nullopt;
        }
        return it->second;
    }
    std::optional<std::size_t> available_parallelism() const override { return processors; }

    std::string out_text() const { return out_.str(); }
    // Waits until standard output holds `wanted`, for at most `timeout`.
    bool wait_for_out(std::string_view wanted, std::chrono::nanoseconds timeout) const {
        return out_.wait_for(wanted, timeout);
    }
    std::string err_text() const { return err_.str(); }

    bool terminal = false;
    std::map<std::string, std::string> variables;
    std::optional<std::size_t> processors = 4;

    // Standard output takes this many bytes, then fails as a full disk does.
    void fill_out_after(std::size_t bytes) { out_.capacity = bytes; }

private:
    FillingBuffer out_;
    std::stringbuf err_;
};

struct HarnessRun {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs the harness as "prog ARGS..." on `console`.
inline HarnessRun run_harness(const std::vector<std::string>& args,
                              std::span<const harness::TestDesc> registry, FakeConsole& console,
                              const harness::CoordinatorConfig& config = {}) {
    std::vector<std::string> full{"prog"};
    full.insert(full.end(), args.begin(), args.end());
    HarnessRun result;
    result.status = harness::run(full, registry, console, config);
    result.out = console.out_text();
    result.err = console.err_text();
    return result;
}

inline HarnessRun run_harness(const std::vector<std::string>& args,
                              std::span<const harness::TestDesc> registry) {
    FakeConsole console;
    return run_harness(args, registry, console);
}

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
