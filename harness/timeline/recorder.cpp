/*
 * Turns observer callbacks into events and keeps them in logs of the calling threads, linked into
 * a list that grows without a lock. A callback builds its event and passes it to record(), which
 * appends it to the log that log_of_this_thread() finds in the thread's cache or creates. events()
 * walks the list and copies the logs out. The destructor frees them, so no thread may still be
 * recording or reading by then.
 */
#include "harness/timeline/recorder.hpp"

#include <filesystem>
#include <utility>

#include "base/without_throwing.hpp"
#include "harness/timeline/append_log.hpp"
#include "process/command.hpp"

namespace harness {

struct TimelineRecorder::ThreadLog {
    AppendLog<RecordedEvent> events;
    ThreadLog* next = nullptr;
};

namespace {

constinit std::atomic<std::uint64_t> last_serial{0};

// The calling thread's log of the recorder with this serial.
struct CachedLog {
    // Serials start at 1, so the 0 of a fresh cache matches no recorder.
    std::uint64_t recorder = 0;
    void* log = nullptr;
};
thread_local CachedLog cached_log;

// "rook poll parent --setup" for "/path/to/rook poll parent --setup".
std::string short_name(const process::Command& command, const std::string& command_line) {
    // The program is rendered alone to learn its length within command_line, which must therefore
    // come from the same command.
    const std::size_t program_words = process::Command(command.program()).command_line().size();
    return std::filesystem::path(command.program()).filename().string() +
           command_line.substr(program_words);
}

}  // namespace

TimelineRecorder::TimelineRecorder() : serial_(last_serial.fetch_add(1) + 1) {}

TimelineRecorder::~TimelineRecorder() {
    ThreadLog* log = logs_.load();
    while (log != nullptr) {
        ThreadLog* const next = log->next;
        delete log;
        log = next;
    }
}

TimelineRecorder::ThreadLog& TimelineRecorder::log_of_this_thread() {
    if (cached_log.recorder == serial_) {
        return *static_cast<ThreadLog*>(cached_log.log);
    }
    auto* const log = new ThreadLog;
    log->next = logs_.load();
    // A failed exchange reloads log->next with the current head, so the loop needs no body. The
    // log is linked to its successor before it becomes visible, so readers can follow next at
    // once.
    while (!logs_.compare_exchange_weak(log->next, log)) {
    }
    cached_log = CachedLog{serial_, log};
    return *log;
}

void TimelineRecorder::record(RecordedEvent event) noexcept {
    // Out of memory: the picture misses this event, the run goes on. So for
    // the events made below.
    base::without_throwing([&] { log_of_this_thread().events.append(std::move(event)); });
}

void TimelineRecorder::tool_run_started(const process::ToolRunStarted& started) noexcept {
    base::without_throwing([&] {
        RecordedRunStart start{started.id,
                               current_lane(),
                               started.pid,
                               started.background,
                               started.command.command_line(),
                               {},
                               started.at};
        // Set last because it is cut from start.command_line.
        start.name = short_name(started.command, start.command_line);
        record(std::move(start));
    });
}

void TimelineRecorder::tool_run_ended(const process::ToolRunEnded& ended) noexcept {
    base::without_throwing([&] {
        record(RecordedRunEnd{ended.id, ended.status, std::string(ended.error), ended.stdout_bytes,
                              ended.stderr_bytes, ended.at});
    });
}

void TimelineRecorder::pause_started(std::chrono::nanoseconds planned) noexcept {
    // RecordedPause holds no string, so it is built outside without_throwing, unlike the run
    // events.
    record(RecordedPause{current_lane(), true, planned, RunClock::now()});
}

void TimelineRecorder::pause_ended(std::chrono::nanoseconds planned) noexcept {
    record(RecordedPause{current_lane(), false, planned, RunClock::now()});
}

std::vector<std::vector<RecordedEvent>> TimelineRecorder::events() const {
    std::vector<std::vector<RecordedEvent>> threads;
    // New logs are pushed at the head, so the thread whose log was made last comes first.
    for (const ThreadLog* log = logs_.load(); log != nullptr; log = log->next) {
        std::vector<RecordedEvent>& events = threads.emplace_back();
        log->events.for_each([&](const RecordedEvent& event) { events.push_back(event); });
    }
    return threads;
}

}  // namespace harness
