// The record of one test as --keep-failed keeps it: the homes it made, the
// folders and files it laid down, each tool run (its command, environment
// changes, standard input, how and when it ended, what it wrote) and each
// fixed pause, in the order they happened. The test's own thread adds most
// of it; a run's end may come from the thread that reaped it, and the record
// may be read from the interrupt's thread while the test still runs, so every
// step is taken under the record's lock.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "harness/core/outcome.hpp"
#include "harness/core/run_listener.hpp"
#include "process/command.hpp"
#include "process/exit_status.hpp"

namespace harness {

struct RecordedToolRun {
    std::string program;
    std::vector<std::string> arguments;
    std::vector<process::Command::EnvChange> environment;  // the change per variable
    std::optional<std::string> input;                      // empty: none given
    bool background = false;                               // spawned
    int pid = -1;                                          // -1: it could not start
    RunClock::duration started{};                          // since the test's start

    // Its end, once the record has heard it.
    std::optional<RunClock::duration> ended;
    std::optional<process::ExitStatus> status;
    std::string error;     // why there is no status
    bool stopped = false;  // ended forcibly by the test (or its time limit)
    // What the run captured of each stream; empty for a stream it did not
    // read itself (one the test took out of the handle, or never drained).
    std::optional<std::string> stdout_bytes;
    std::optional<std::string> stderr_bytes;
};

enum class StepKind {
    home_made,     // `path`: a new home
    folder_made,   // `path`, with its parents; `mode`
    file_written,  // `path`, `bytes` and `mode`
    run_started,   // `run`
    run_ended,     // `run`; `on_test_thread` when the test itself waited for it
    run_stopped,   // `run`: the test ended it forcibly
    pause,         // `planned`; `took` once it is over
};

struct RecordedStep {
    StepKind kind = StepKind::pause;
    RunClock::duration at{};  // since the test's start
    std::filesystem::path path;
    std::string bytes;
    std::size_t run = 0;  // index into the runs
    bool on_test_thread = false;
    std::chrono::nanoseconds planned{};
    std::optional<RunClock::duration> took;
    // The permission bits the folder or file had once made; empty when it
    // could not be looked at.
    std::optional<unsigned> mode;
};

// A copy of a record at one moment.
struct TestRecording {
    std::string test;
    std::optional<std::size_t> repetition;
    std::optional<std::size_t> attempt;        // with --retries, from 1
    std::vector<std::filesystem::path> homes;  // in the order they were made
    std::vector<RecordedStep> steps;
    std::vector<RecordedToolRun> runs;
};

class TestRecord {
public:
    TestRecord(std::string test, std::optional<std::size_t> repetition, RunClock::time_point start,
               std::optional<std::size_t> attempt = std::nullopt);

    void home_made(const std::filesystem::path& home);
    // Each also notes the mode the entry has now.
    void folder_made(const std::filesystem::path& folder);
    void file_written(const std::filesystem::path& file, std::string_view bytes);
    // Returns the run's index, for its end.
    std::size_t run_started(const process::Command& command, int pid, bool background,
                            RunClock::time_point at);
    void run_ended(std::size_t run, std::optional<process::ExitStatus> status,
                   std::string_view error, std::optional<std::string_view> stdout_bytes,
                   std::optional<std::string_view> stderr_bytes, RunClock::time_point at,
                   bool on_test_thread);
    void run_stopped(std::size_t run, RunClock::time_point at);
    void pause_started(std::chrono::nanoseconds planned, RunClock::time_point at);
    void pause_ended(RunClock::time_point at);

    TestRecording snapshot() const;

private:
    RecordedStep& add_step(StepKind kind, RunClock::time_point at);

    const RunClock::time_point start_;
    mutable std::mutex mutex_;
    TestRecording recording_;
};

}  // namespace harness
