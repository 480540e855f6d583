// Errors as values for the process layer: a Result<T> holds either a value or
// an Error whose message names what failed and why.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace base {

// A failed system operation: "<context>: <system message>".
// The analyzer does not follow std::variant's active member and takes a copy
// of a Result's Error for one of uninitialised memory.
class Error {  // NOLINT(clang-analyzer-core.uninitialized.Assign)
public:
    Error(std::string_view context, int errno_value);
    explicit Error(std::string message);

    // The full description, e.g. "cannot start '/x/rook': No such file or directory".
    const std::string& message() const noexcept { return message_; }
    // The errno value behind the failure, or 0 when there was none.
    int code() const noexcept { return code_; }

private:
    std::string message_;
    int code_ = 0;
};

template <class T>
class Result {
public:
    Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    Result(Error error) : state_(std::in_place_index<1>, std::move(error)) {}

    bool ok() const noexcept { return state_.index() == 0; }
    explicit operator bool() const noexcept { return ok(); }

    // Precondition: ok().
    T& value() & { return std::get<0>(state_); }
    const T& value() const& { return std::get<0>(state_); }
    T&& value() && { return std::get<0>(std::move(state_)); }

    // Precondition: !ok().
    const Error& error() const { return std::get<1>(state_); }

private:
    std::variant<T, Error> state_;
};

// The result of an operation that yields nothing on success.
struct Done {};

}  // namespace base
