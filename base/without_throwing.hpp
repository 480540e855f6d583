// For code that must not throw (an observer's calls, which the process
// layer and the test threads make from noexcept paths) but does things that
// may: allocate, mostly. Out of memory is then the only exception, and the
// program is better off missing one record than ending.
#pragma once

#include <utility>

namespace base {

// Runs `step`; an exception it throws goes no further.
template <class Step>
void without_throwing(Step&& step) noexcept {
    try {
        std::forward<Step>(step)();
    } catch (...) {
        // The step's own comment says what is missed.
    }
}

// Runs `step` and returns its value; when it throws, runs `fallback` in its
// place and returns that one's. `fallback` itself must not throw.
template <class Step, class Fallback>
auto without_throwing(Step&& step, Fallback&& fallback) noexcept {
    try {
        return std::forward<Step>(step)();
    } catch (...) {
        return std::forward<Fallback>(fallback)();
    }
}

}  // namespace base
