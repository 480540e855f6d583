/*
 * Starts the ticker, has its output collected in the background and checks what has arrived. The
 * reader appends to the shared text while the test thread reads it, so a count is a snapshot that
 * may grow until the reader is joined. await_lines sleeps on that text and leaves the verdict to
 * checked_line_count.
 */
#include "stress/poller.hpp"

#include <algorithm>
#include <sstream>
#include <string_view>

#include "fixtures/checks.hpp"
#include "fixtures/line_collector.hpp"
#include "harness/core/failure.hpp"
#include "test_support/helper_child_command.hpp"

namespace stress {
namespace {

process::Child start_ticker(unsigned lines, std::chrono::milliseconds interval) {
    return fixtures::started(test_support::helper_child(
                                 {"tick", std::to_string(lines), std::to_string(interval.count())})
                                 .spawn(),
                             "cannot start the ticker");
}

// The reader is started before anything can fail, so that no path leaves the
// child's output unread.
process::BackgroundReader start_reader(process::Child& child,
                                       const std::shared_ptr<base::SharedText>& text) {
    std::optional<base::Fd> stream = child.take_stdout();
    if (!stream) {
        harness::fail("the ticker's standard output was taken before");
    }
    return fixtures::collect_lines(std::move(*stream), text);
}

}  // namespace

// Members are initialised in the order of their declaration: child_, text_, reader_. The reader
// needs the other two, so declaring it before them would hand it objects not yet built.
Poller::Poller(unsigned lines, std::chrono::milliseconds interval)
    : child_(start_ticker(lines, interval)), reader_(start_reader(child_, text_)) {}

unsigned Poller::checked_line_count() const {
    // One copy serves both the check and the message, since the reader may append meanwhile.
    const std::string text = text_->copy();
    std::istringstream lines(text);
    unsigned count = 0;
    for (std::string line; std::getline(lines, line); ++count) {
        const std::string expected = "tick " + std::to_string(count);
        if (line != expected) {
            std::string message = "poller line " + std::to_string(count);
            message.append(" is '").append(line).append("', expected '").append(expected);
            message.append("'; all lines:\n").append(text);
            harness::fail(message);
        }
    }
    return count;
}

void Poller::await_lines(unsigned lines, std::chrono::milliseconds patience) const {
    text_->wait_until(
        [lines](std::string_view text) {
            // Counts newlines, so a line still arriving is left out. A timeout shows in the count
            // below, which also checks the text.
            return std::count(text.begin(), text.end(), '\n') >= static_cast<std::ptrdiff_t>(lines);
        },
        patience);
    if (checked_line_count() < lines) {
        harness::fail("the poller wrote " + std::to_string(checked_line_count()) + " lines in " +
                      std::to_string(patience.count()) + " ms, expected " + std::to_string(lines));
    }
}

}  // namespace stress
