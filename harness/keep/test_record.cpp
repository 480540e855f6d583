/*
 * Builds the record of one test as a list of timed steps, with its tool runs in a second list that
 * steps refer to by index. A new step goes through add_step, which turns a clock reading into time
 * since the test's start and expects the lock to be held. A run is entered by run_started and
 * completed later through the index it returned. A pause is closed by finding its step again.
 */
#include "harness/keep/test_record.hpp"

#include <sys/stat.h>

#include <algorithm>

namespace harness {

TestRecord::TestRecord(std::string test, std::optional<std::size_t> repetition,
                       RunClock::time_point start, std::optional<std::size_t> attempt)
    : start_(start) {
    recording_.test = std::move(test);
    recording_.repetition = repetition;
    recording_.attempt = attempt;
}

// The caller holds mutex_. The reference points into the steps vector, so it is good only until
// the next step is added, which may move the elements.
RecordedStep& TestRecord::add_step(StepKind kind, RunClock::time_point at) {
    RecordedStep& step = recording_.steps.emplace_back();
    step.kind = kind;
    step.at = at - start_;
    return step;
}

void TestRecord::home_made(const std::filesystem::path& home) {
    const std::lock_guard lock(mutex_);
    recording_.homes.push_back(home);
    add_step(StepKind::home_made, RunClock::now()).path = home;
}

namespace {

std::optional<unsigned> mode_of(const std::filesystem::path& entry) {
    struct stat info {};
    // lstat describes the entry itself, so a symbolic link is not followed.
    if (::lstat(entry.c_str(), &info) != 0) {
        return std::nullopt;
    }
    // The mask drops the file type and keeps the permission, set-id and sticky bits: 0100644
    // becomes 0644.
    return static_cast<unsigned>(info.st_mode & 07777);
}

}  // namespace

void TestRecord::folder_made(const std::filesystem::path& folder) {
    // Looked up before the lock is taken, so a slow file system does not hold up other threads
    // that need the record.
    const std::optional<unsigned> mode = mode_of(folder);
    const std::lock_guard lock(mutex_);
    RecordedStep& step = add_step(StepKind::folder_made, RunClock::now());
    step.path = folder;
    step.mode = mode;
}

void TestRecord::file_written(const std::filesystem::path& file, std::string_view bytes) {
    const std::optional<unsigned> mode = mode_of(file);
    const std::lock_guard lock(mutex_);
    RecordedStep& step = add_step(StepKind::file_written, RunClock::now());
    step.path = file;
    step.bytes = bytes;
    step.mode = mode;
}

std::size_t TestRecord::run_started(const process::Command& command, int pid, bool background,
                                    RunClock::time_point at) {
    RecordedToolRun run;
    run.program = command.program();
    run.arguments = command.arguments();
    run.environment = command.env_changes();
    if (!background) {
        run.input = command.stdin_input();
    }
    run.background = background;
    run.pid = pid;
    run.started = at - start_;
    const std::lock_guard lock(mutex_);
    recording_.runs.push_back(std::move(run));
    // Taken under the same lock as the push, so no other run can slip in between and shift the
    // index.
    const std::size_t index = recording_.runs.size() - 1;
    add_step(StepKind::run_started, at).run = index;
    return index;
}

void TestRecord::run_ended(std::size_t run, std::optional<process::ExitStatus> status,
                           std::string_view error, std::optional<std::string_view> stdout_bytes,
                           std::optional<std::string_view> stderr_bytes, RunClock::time_point at,
                           bool on_test_thread) {
    const std::lock_guard lock(mutex_);
    // at() throws std::out_of_range for an index that is not in the list.
    RecordedToolRun& ended = recording_.runs.at(run);
    ended.ended = at - start_;
    ended.status = status;
    ended.error = error;
    // An absent stream stays empty in the record, which is distinct from a stream that was
    // captured and held no bytes.
    if (stdout_bytes) {
        ended.stdout_bytes = std::string(*stdout_bytes);
    }
    if (stderr_bytes) {
        ended.stderr_bytes = std::string(*stderr_bytes);
    }
    RecordedStep& step = add_step(StepKind::run_ended, at);
    step.run = run;
    step.on_test_thread = on_test_thread;
}

void TestRecord::run_stopped(std::size_t run, RunClock::time_point at) {
    const std::lock_guard lock(mutex_);
    recording_.runs.at(run).stopped = true;
    add_step(StepKind::run_stopped, at).run = run;
}

void TestRecord::pause_started(std::chrono::nanoseconds planned, RunClock::time_point at) {
    const std::lock_guard lock(mutex_);
    add_step(StepKind::pause, at).planned = planned;
}

void TestRecord::pause_ended(RunClock::time_point at) {
    const std::lock_guard lock(mutex_);
    // The pause that ends is the last one to have started on the test's thread.
    const auto last =
        std::find_if(recording_.steps.rbegin(), recording_.steps.rend(),
                     [](const RecordedStep& step) { return step.kind == StepKind::pause; });
    if (last != recording_.steps.rend() && !last->took) {
        // Both terms count from the test's start: a pause begun at 2.0 s and over at 2.5 s took
        // 0.5 s. One already closed keeps its first value.
        last->took = (at - start_) - last->at;
    }
}

TestRecording TestRecord::snapshot() const {
    const std::lock_guard lock(mutex_);
    return recording_;
}

}  // namespace harness
