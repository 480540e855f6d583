// How a test body fails: by throwing a TestFailure, which carries the message
// and the source location of the failed check. The harness catches it on the
// test's own thread; everything the test holds is released as it unwinds.
#pragma once

#include <exception>
#include <source_location>
#include <string>

namespace harness {

class TestFailure : public std::exception {
public:
    TestFailure(std::string message, std::source_location where)
        : message_(std::move(message)), where_(where) {}

    const char* what() const noexcept override { return message_.c_str(); }
    const std::string& message() const noexcept { return message_; }
    const std::source_location& where() const noexcept { return where_; }

private:
    std::string message_;
    std::source_location where_;
};

// Ends the current test at once with `message`, located at the caller.
[[noreturn]] inline void fail(std::string message,
                              std::source_location where = std::source_location::current()) {
    throw TestFailure(std::move(message), where);
}

}  // namespace harness
