// A long-lived background child beside the short runs: the ticker, whose
// standard output a reader thread collects line by line while it runs, the
// way the scenario tests watch a waiting tool.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "base/shared_text.hpp"
#include "process/background_reader.hpp"
#include "process/command.hpp"

namespace stress {

class Poller {
public:
    // Starts a ticker that writes `lines` lines (0: until stopped), one every
    // `interval`, and a reader of its output. Fails the test when it cannot.
    Poller(unsigned lines, std::chrono::milliseconds interval);
    Poller(const Poller&) = delete;
    Poller& operator=(const Poller&) = delete;
    // Releasing a poller leaves the child running and the reader reading: the
    // child is reaped in the background and the reader ends with its output.
    ~Poller() = default;

    process::Child& child() { return child_; }

    // The lines collected so far, checked to be "tick 0", "tick 1", ... with
    // none lost, doubled or torn; fails the test otherwise.
    unsigned checked_line_count() const;
    // Waits until at least `lines` lines have arrived; fails the test after `patience`.
    void await_lines(unsigned lines, std::chrono::milliseconds patience) const;
    // Waits for the reader to reach the end of the child's output.
    void join_reader() { reader_.wait(); }

private:
    process::Child child_;
    std::shared_ptr<base::SharedText> text_ = std::make_shared<base::SharedText>();
    process::BackgroundReader reader_;
};

}  // namespace stress
