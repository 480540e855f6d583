/*
 * Runs the test program, optionally with a fault, in a private TMPDIR, lets a test wait for
 * moments during the run, and at the end gathers its output and what it left in that folder.
 * HostileRun::start prepares the folder, and the FIFO if asked for, before it launches the
 * program. The await functions then apply a predicate to text that grows meanwhile: the program's
 * standard output or the fault tool's reports. finish comes last, since the folder is to be listed
 * after the run.
 */
#include "selftest/hostile_run.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <system_error>

#include "base/fd.hpp"
#include "base/shared_text.hpp"
#include "base/utf8.hpp"
#include "process/background_reader.hpp"
#include "selftest/hostile_faults.hpp"
#include "selftest/suite_run.hpp"

namespace selftest {

// The fault tool's reports arrive through a FIFO in a folder of their own (the
// private TMPDIR must hold only what the program leaves there), read on a
// thread of its own while the run goes on. This side holds a write end as
// well, so that the reading never meets the end of the stream between two
// runs of the tool.
class HostileRun::ToolEvents {
public:
    static base::Result<std::unique_ptr<ToolEvents>> open() {
        auto dir = process::TempDir::create();
        if (!dir) {
            return dir.error();
        }
        std::filesystem::path fifo = dir.value().path() / "tool-events";
        if (::mkfifo(fifo.c_str(), 0600) != 0) {
            return base::Error("cannot make the FIFO " + fifo.string(), errno);
        }
        // The reading end first, without blocking: then the writing end finds
        // a reader and opens at once.
        base::Fd read_end(::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
        if (!read_end.valid()) {
            return base::Error("cannot open the FIFO " + fifo.string(), errno);
        }
        base::Fd write_end(::open(fifo.c_str(), O_WRONLY | O_CLOEXEC));
        // Clearing the flags drops O_NONBLOCK, which was needed only for opening without a writer.
        // From here on, a read on the empty FIFO waits for the next report instead of failing with
        // EAGAIN.
        if (!write_end.valid() || ::fcntl(read_end.get(), F_SETFL, 0) != 0) {
            return base::Error("cannot open the FIFO " + fifo.string(), errno);
        }
        return std::unique_ptr<ToolEvents>(new ToolEvents(
            std::move(dir).value(), std::move(fifo), std::move(read_end), std::move(write_end)));
    }

    const std::filesystem::path& fifo() const { return fifo_; }
    const base::SharedText& reports() const { return *reports_; }

private:
    ToolEvents(process::TempDir dir, std::filesystem::path fifo, base::Fd read_end,
               base::Fd write_end)
        : dir_(std::move(dir)),
          fifo_(std::move(fifo)),
          own_write_end_(std::move(write_end)),
          reports_(std::make_shared<base::SharedText>()),
          reader_(process::collect(std::move(read_end), reports_)) {}

    process::TempDir dir_;
    std::filesystem::path fifo_;
    // Still open when reader_ is destroyed, so the reader's stop cannot depend on meeting the end
    // of the stream.
    base::Fd own_write_end_;
    // Shared with the reader's thread, which fills it while a test waits on it. It must be
    // declared before reader_, whose initializer uses it.
    std::shared_ptr<base::SharedText> reports_;
    // Declared last: stopped before what it reads from goes.
    process::BackgroundReader reader_;
};

HostileRun::HostileRun(process::TempDir tmp, std::unique_ptr<ToolEvents> events, WatchedRun run)
    : tmp_(std::move(tmp)), events_(std::move(events)), run_(std::move(run)) {}
// Defaulted here and not in the class, because destroying the unique_ptr needs the complete
// ToolEvents, which is defined only in this file.
HostileRun::HostileRun(HostileRun&&) noexcept = default;
HostileRun::~HostileRun() = default;

base::Result<HostileRun> HostileRun::start(const HostileLaunch& launch) {
    auto tmp = process::TempDir::create();
    if (!tmp) {
        return tmp.error();
    }
    auto command = clean_command(launch.program);
    command.env("TMPDIR", tmp.value().path().string()).args(launch.args);
    if (!launch.fault.empty()) {
        command.env("ROOK_FAULT", launch.fault);
    }
    // Stays null unless the launch asks for tool events, and await_tool_event tests for that. The
    // FIFO must have its reader before the program starts: report_tool_event drops a line that
    // finds none, so an early report would be lost.
    std::unique_ptr<ToolEvents> events;
    if (launch.tool_events) {
        auto opened = ToolEvents::open();
        if (!opened) {
            return opened.error();
        }
        events = std::move(opened).value();
        command.env(kToolEventsVariable, events->fifo().string());
    }
    for (const auto& [name, value] : launch.env) {
        command.env(name, value);
    }
    auto run = WatchedRun::start(command, launch.deadline);
    if (!run) {
        return run.error();
    }
    return HostileRun(std::move(tmp).value(), std::move(events), std::move(run).value());
}

base::Result<base::Done> HostileRun::await_stdout(
    std::string_view event, const std::function<bool(std::string_view output)>& holds,
    WatchClock::duration timeout) {
    return run_.await_stdout(event, holds, timeout);
}

base::Result<base::Done> HostileRun::await_tool_event(
    std::string_view event, const std::function<bool(std::string_view reports)>& holds,
    WatchClock::duration timeout) {
    if (!events_) {
        return base::Error(std::string(event) +
                           ": the run was started without the fault tool's reports");
    }
    // The predicate sees the reports as a whole and not just the new ones, so an event that came
    // before this call still counts.
    if (events_->reports().wait_until(holds, timeout)) {
        return base::Done{};
    }
    return base::Error(std::string(event) + ": not reported by the fault tool within " +
                       whole_seconds_text(timeout) + " s; its reports so far:\n" +
                       base::decode_utf8_lossy(events_->reports().copy()));
}

// poll_never_ends sends this line after it has readied its id and set its signals to be ignored,
// so the run needs a fault that leads there as well as tool events. Under other faults the wait
// ends in the timeout error.
base::Result<base::Done> HostileRun::await_deliver_poller_waiting() {
    return await_tool_event(
        "the poller of native_poll_and_deliver waiting",
        [](std::string_view reports) { return has_line(reports, "waiting p2ptest"); });
}

HostileOutcome HostileRun::finish() {
    // The run is finished before the folder is read, so that files the program removes on its way
    // out are not taken for leftovers.
    HostileOutcome outcome{run_.finish(), {}};
    std::error_code error;
    for (std::filesystem::directory_iterator it(tmp_.path(), error), end; !error && it != end;
         it.increment(error)) {
        outcome.left_behind.push_back(it->path());
    }
    // A folder that cannot be read must not pass for an empty one. The made-up entry makes
    // left_behind non-empty, so the check in expect_run fails and shows the reason.
    if (error) {
        outcome.left_behind.push_back(tmp_.path() / ("(unreadable: " + error.message() + ")"));
    }
    return outcome;
}

// Finds line as a whole line that its line feed has already ended, so a report still being
// received does not count. In "waiting p2ptest2\nwaiting p2ptest\n", the match at 0 is followed by
// "2" and rejected; the search resumes at 1 and finds the one at 17, which follows a line feed and
// ends at one.
bool has_line(std::string_view text, std::string_view line) {
    for (std::size_t at = text.find(line); at != std::string_view::npos;
         at = text.find(line, at + 1)) {
        const bool starts_line = at == 0 || text[at - 1] == '\n';
        const std::size_t end = at + line.size();
        if (starts_line && end < text.size() && text[end] == '\n') {
            return true;
        }
    }
    return false;
}

}  // namespace selftest
