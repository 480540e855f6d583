// A console for the harness's tests, whose streams, environment, terminal flag
// and processor count the test controls.
#pragma once

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

#include "harness/console/console.hpp"

namespace test_support {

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
    std::optional<std::size_t> descriptor_limit() const override { return descriptors; }

    std::string out_text() const { return out_.str(); }
    // Waits until standard output holds `wanted`, for at most `timeout`.
    bool wait_for_out(std::string_view wanted, std::chrono::nanoseconds timeout) const {
        return out_.wait_for(wanted, timeout);
    }
    std::string err_text() const { return err_.str(); }

    bool terminal = false;
    std::map<std::string, std::string> variables;
    std::optional<std::size_t> processors = 4;
    std::optional<std::size_t> descriptors = 1024;

    // Standard output takes this many bytes, then fails as a full disk does.
    void fill_out_after(std::size_t bytes) { out_.capacity = bytes; }

private:
    FillingBuffer out_;
    std::stringbuf err_;
};

}  // namespace test_support
