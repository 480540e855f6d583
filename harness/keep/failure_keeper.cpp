/*
 * Records what tests do and, when one fails or is interrupted, leaves a folder with copies of its
 * homes, a transcript and a replay script. test_began ties an entry to the calling thread, the
 * event methods add to its record, and home_releasing copies a home before it goes; test_ended
 * then writes the folder or drops it. On an interruption keep_interrupted does this for the tests
 * still running. The keeper's `mutex_` guards the lists of entries and tool runs, an entry's
 * `mutex` its state and folder, and neither is taken while the other is held.
 */
#include "harness/keep/failure_keeper.hpp"

#include <algorithm>
#include <atomic>
#include <vector>

#include "base/without_throwing.hpp"
#include "harness/keep/home_copy.hpp"
#include "harness/keep/kept_folders.hpp"
#include "harness/keep/replay_script.hpp"
#include "harness/keep/test_record.hpp"

namespace harness {

// One attempt at one test. The running list, the thread's current entry and the tool runs share
// ownership, so a tool run that ends after its test still finds the record. The constant fields
// are read without a lock.
struct FailureKeeper::Entry {
    Entry(std::string_view test_name, std::optional<std::size_t> repetition_of_run,
          std::optional<std::size_t> attempt_of_run, RunClock::time_point start)
        : test(test_name),
          repetition(repetition_of_run),
          attempt(attempt_of_run),
          record(std::string(test_name), repetition_of_run, start, attempt_of_run) {}

    const std::string test;
    const std::optional<std::size_t> repetition;
    const std::optional<std::size_t> attempt;  // with --retries
    TestRecord record;

    // Under `mutex`.
    enum class State { running, interrupted, done };
    std::mutex mutex;
    // Leaves `running` once: to `done` in test_ended or to `interrupted` in keep_interrupted.
    // Whichever thread gets the mutex first decides, and the other then leaves the folder alone.
    State state = State::running;
    std::optional<std::filesystem::path> folder;
    // Set when the folder could not be made; ensure_folder then does not try again.
    std::string folder_error;
    std::vector<HomeCopy> copies;                 // by home, in the order made
    std::vector<std::filesystem::path> released;  // homes already gone
};

namespace {

constinit std::atomic<std::uint64_t> last_keeper_serial{0};

// The entry of the test that runs on the calling thread, for the keeper with
// this serial.
struct CurrentEntry {
    // Serials start at 1, so 0 belongs to no keeper and marks a thread without a test.
    std::uint64_t keeper = 0;
    // The type is erased here; current() casts it back only after the serial has matched.
    std::shared_ptr<void> entry;
};
thread_local CurrentEntry current_entry;

// Which of the test's homes `home` is; its number in the record.
std::size_t home_index(const TestRecording& recording, const std::filesystem::path& home) {
    std::size_t index = 0;
    while (index < recording.homes.size() && recording.homes[index] != home) {
        ++index;
    }
    // A home that is not in the record gets the number after the last one: with two homes recorded
    // it is 2, and its copy is named "home-3".
    return index;
}

std::string copy_name(std::size_t index) {
    // The first home is plain "home"; index 1 gives "home-2", so the names count from one.
    return index == 0 ? std::string("home") : "home-" + std::to_string(index + 1);
}

}  // namespace

base::Result<std::shared_ptr<FailureKeeper>> FailureKeeper::open(
    const std::filesystem::path& dir, std::span<const TestDesc* const> selected) {
    // The folder is prepared first, so a refusal here comes before anything observes the tests.
    if (auto prepared = prepare_keep_dir(dir, selected); !prepared) {
        return prepared.error();
    }
    auto keeper = std::shared_ptr<FailureKeeper>(new FailureKeeper(dir));
    auto activity = observe_test_activity(*keeper);
    if (!activity) {
        return base::Error("cannot keep failed tests in '" + dir.string() +
                           "': another keeper records the tests of this program");
    }
    // The keeper holds its own registration, so the registration lasts no longer than the keeper.
    keeper->activity_.emplace(std::move(activity).value());
    return keeper;
}

FailureKeeper::FailureKeeper(std::filesystem::path dir)
    : dir_(std::move(dir)), serial_(last_keeper_serial.fetch_add(1) + 1) {}

FailureKeeper::~FailureKeeper() = default;

std::shared_ptr<FailureKeeper::Entry> FailureKeeper::current() const noexcept {
    // The thread may still carry an entry set by another keeper; the serial tells them apart, even
    // if a new keeper has the address of an old one.
    if (current_entry.keeper != serial_) {
        return nullptr;
    }
    return std::static_pointer_cast<Entry>(current_entry.entry);
}

std::optional<FailureKeeper::RunOf> FailureKeeper::run_of(std::uint64_t id, bool forget) noexcept {
    const std::lock_guard lock(mutex_);
    const auto found = runs_.find(id);
    if (found == runs_.end()) {
        return std::nullopt;
    }
    // Copied out, so the entry stays alive after the lock is dropped and the run is erased. The
    // end of a run forgets it; a stop does not, so that a later end can still be matched.
    RunOf run = found->second;
    if (forget) {
        runs_.erase(found);
    }
    return run;
}

void FailureKeeper::test_began(const TestStart& start) noexcept {
    // Out of memory: this test is not recorded; it runs all the same. So for
    // each recorded step below.
    base::without_throwing([&] {
        auto entry =
            std::make_shared<Entry>(start.test->name, start.repetition, start.attempt, start.at);
        {
            const std::lock_guard lock(mutex_);
            // keep_interrupted has already taken its list. A test that starts now would be missed
            // by it, so it gets no entry and its events are ignored.
            if (closed_) {
                return;
            }
            running_.push_back(entry);
        }
        // Comes last: if adding to the list throws, the thread has no entry and the test is left
        // out as a whole, not half recorded.
        current_entry = CurrentEntry{serial_, std::move(entry)};
    });
}

void FailureKeeper::test_ended(const TestStart& /*start*/, TestOutcome& outcome) noexcept {
    // Taken before the thread's entry is cleared, since current() finds nothing afterwards.
    const std::shared_ptr<Entry> entry = current();
    current_entry = CurrentEntry{};
    if (!entry) {
        return;
    }
    {
        // Waits while keep_interrupted writes this test's folder. If that happened, the folder
        // stays as it is, whatever the outcome.
        const std::lock_guard lock(entry->mutex);
        if (entry->state != Entry::State::interrupted) {
            if (outcome.status == TestStatus::failed) {
                TestEnding ending;
                ending.failure = outcome.failure;
                ending.left_running = outcome.left_running;
                // write_folder tells a failure from an interruption by whether `failure` is set,
                // so a failed test without a report gets a placeholder.
                if (!ending.failure) {
                    ending.failure = FailureReport{"", "failed"};
                }
                outcome.kept = write_folder(*entry, ending);
            } else if (entry->folder) {
                // Its home was kept while a failure unwound it, yet the test
                // passed in the end (one expected to fail): nothing stays.
                std::error_code ignored;
                std::filesystem::remove_all(*entry->folder, ignored);
            }
            entry->state = Entry::State::done;
        }
    }
    const std::lock_guard lock(mutex_);
    if (const auto found = std::find(running_.begin(), running_.end(), entry);
        found != running_.end()) {
        running_.erase(found);
    }
}

void FailureKeeper::test_interrupted(const TestStart& /*start*/) noexcept {
    // The entry stays among the running ones: keep_interrupted keeps it, or
    // already has.
    current_entry = CurrentEntry{};
}

void FailureKeeper::tool_run_started(const process::ToolRunStarted& started) noexcept {
    const std::shared_ptr<Entry> entry = current();
    if (!entry) {
        return;
    }
    base::without_throwing([&] {
        // The record gives the run its index; the id maps to the entry and that index because the
        // end may be reported on a thread where the test is not current.
        const std::size_t index =
            entry->record.run_started(started.command, started.pid, started.background, started.at);
        const std::lock_guard lock(mutex_);
        runs_.emplace(started.id, RunOf{entry, index});
    });
}

void FailureKeeper::tool_run_ended(const process::ToolRunEnded& ended) noexcept {
    const std::optional<RunOf> run = run_of(ended.id, true);
    if (!run) {
        return;
    }
    auto captured = [](const std::optional<std::size_t>& count,
                       std::string_view data) -> std::optional<std::string_view> {
        // Keeps "not captured" apart from "captured but empty": no count gives nothing, a count of
        // 0 gives an empty text.
        return count ? std::optional(data) : std::nullopt;
    };
    base::without_throwing([&] {
        // The last argument tells the record whether the end was reported on the thread that is
        // running this test.
        run->entry->record.run_ended(
            run->index, ended.status, ended.error, captured(ended.stdout_bytes, ended.stdout_data),
            captured(ended.stderr_bytes, ended.stderr_data), ended.at, current() == run->entry);
    });
}

void FailureKeeper::tool_run_stopped(std::uint64_t id) noexcept {
    if (const std::optional<RunOf> run = run_of(id, false)) {
        base::without_throwing(
            [&] { run->entry->record.run_stopped(run->index, RunClock::now()); });
    }
}

void FailureKeeper::pause_started(std::chrono::nanoseconds planned) noexcept {
    if (const std::shared_ptr<Entry> entry = current()) {
        base::without_throwing([&] { entry->record.pause_started(planned, RunClock::now()); });
    }
}

void FailureKeeper::pause_ended(std::chrono::nanoseconds /*planned*/) noexcept {
    if (const std::shared_ptr<Entry> entry = current()) {
        // Called without a guard in a noexcept method, so the record's pause_ended must not throw.
        entry->record.pause_ended(RunClock::now());
    }
}

void FailureKeeper::home_made(const std::filesystem::path& home) noexcept {
    if (const std::shared_ptr<Entry> entry = current()) {
        base::without_throwing([&] { entry->record.home_made(home); });
    }
}

void FailureKeeper::folder_made(const std::filesystem::path& folder) noexcept {
    if (const std::shared_ptr<Entry> entry = current()) {
        base::without_throwing([&] { entry->record.folder_made(folder); });
    }
}

void FailureKeeper::file_written(const std::filesystem::path& file,
                                 std::string_view bytes) noexcept {
    if (const std::shared_ptr<Entry> entry = current()) {
        base::without_throwing([&] { entry->record.file_written(file, bytes); });
    }
}

void FailureKeeper::home_releasing(const std::filesystem::path& home, bool failing) noexcept {
    const std::shared_ptr<Entry> entry = current();
    if (!entry) {
        return;
    }
    // Waits while the interrupt's thread keeps this test, so that the home
    // is not removed under its copy.
    const std::lock_guard lock(entry->mutex);
    // While the run goes on normally, only a failing test's home is copied. Once a stop is
    // requested each released home is copied, as its test may yet count as interrupted.
    if (entry->state == Entry::State::running &&
        (failing || stopping_.load(std::memory_order_acquire))) {
        keep_home(*entry, home);
    }
    // Noted whether or not it was copied, so that keep_interrupted does not try to copy a home
    // that is being removed.
    base::without_throwing([&] { entry->released.push_back(home); });
}

bool FailureKeeper::ensure_folder(Entry& entry) noexcept {
    // The caller holds the entry's mutex. The first result stands, good or bad: all copies and the
    // transcript share one folder or report the same error.
    if (entry.folder) {
        return true;
    }
    if (!entry.folder_error.empty()) {
        return false;
    }
    return base::without_throwing(
        [&] {
            // Tests on different threads hold different entry mutexes, so this one makes their
            // folders one at a time.
            const std::lock_guard lock(folders_);
            auto made = make_kept_folder(dir_, entry.test, entry.repetition, entry.attempt);
            if (!made) {
                entry.folder_error = made.error().message();
                return false;
            }
            entry.folder = std::move(made).value();
            return true;
        },
        [&] {
            entry.folder_error = "out of memory";
            return false;
        });
}

void FailureKeeper::keep_home(Entry& entry, const std::filesystem::path& home) noexcept {
    // Out of memory: the folder misses this copy, the run goes on.
    base::without_throwing([&] {
        const std::size_t index = home_index(entry.record.snapshot(), home);
        // Homes can be released in any order. If the second goes first, the list grows to two and
        // slot 0 stays blank, which write_folder reads as "never copied".
        if (entry.copies.size() <= index) {
            entry.copies.resize(index + 1);
        }
        HomeCopy& copy = entry.copies[index];
        copy.home = home;
        if (!ensure_folder(entry)) {
            copy.notes.push_back("not copied: " + entry.folder_error);
            return;
        }
        copy.notes = copy_tree(home, *entry.folder / copy_name(index));
        copy.copy_name = copy_name(index);
    });
}

KeptFolder FailureKeeper::write_folder(Entry& entry, const TestEnding& ending) noexcept {
    KeptFolder kept;
    base::without_throwing(
        [&] {
            if (!ensure_folder(entry)) {
                kept.error = entry.folder_error;
                return;
            }
            kept.path = entry.folder->string();
            const TestRecording recording = entry.record.snapshot();
            // Gaps are filled in a copy, so the entry keeps only what keep_home did. With one copy
            // and three recorded homes the list grows to three; it never shrinks.
            std::vector<HomeCopy> copies = entry.copies;
            copies.resize(std::max(copies.size(), recording.homes.size()));
            for (std::size_t i = 0; i < recording.homes.size(); ++i) {
                // Neither a name nor a note means that keep_home never handled this home, so the
                // transcript says why it is absent.
                if (copies[i].copy_name.empty() && copies[i].notes.empty()) {
                    copies[i].home = recording.homes[i];
                    copies[i].notes.emplace_back(
                        ending.failure ? "not copied: it was removed before the test failed"
                                       : "not copied: it was removed as the run stopped");
                }
            }
            kept.transcript = transcript_text(recording, copies, ending);
            struct File {
                std::string_view name;
                std::string bytes;
                unsigned mode = 0;
            };
            const File files[] = {{"transcript.txt", kept.transcript, 0644},
                                  {"replay.sh", replay_script(recording), 0755}};
            for (const File& file : files) {
                // A file that cannot be written does not stop the next one; the errors are joined
                // with "; ".
                if (auto written =
                        write_kept_file(*entry.folder / file.name, file.bytes, file.mode);
                    !written) {
                    kept.error += (kept.error.empty() ? "" : "; ") + written.error().message();
                }
            }
        },
        [&] { kept.error = "out of memory"; });
    return kept;
}

void FailureKeeper::stop_requested() noexcept { stopping_.store(true, std::memory_order_release); }

std::string FailureKeeper::keep_interrupted(std::string_view what_stopped,
                                            std::span<const TestStart> interrupted) noexcept {
    std::vector<std::shared_ptr<Entry>> running;
    const bool closed = base::without_throwing(
        [&] {
            const std::lock_guard lock(mutex_);
            // Closing and copying the list happen under one lock, so a test is either in the copy
            // or refused by test_began.
            closed_ = true;
            running = running_;
            return true;
        },
        [] { return false; });
    if (!closed) {
        return {};
    }
    // The entry of each interrupted attempt: the one its thread began, or an
    // empty one when the thread had not begun it.
    const auto entry_of = [&running](const TestStart& start) {
        // The same test can be in the list more than once, so the repetition and the attempt must
        // match as well as the name.
        const auto found =
            std::find_if(running.begin(), running.end(), [&](const std::shared_ptr<Entry>& entry) {
                return entry->test == start.test->name && entry->repetition == start.repetition &&
                       entry->attempt == start.attempt;
            });
        return found != running.end() ? *found
                                      : std::make_shared<Entry>(start.test->name, start.repetition,
                                                                start.attempt, start.at);
    };
    std::string lines;
    for (const TestStart& start : interrupted) {
        const std::shared_ptr<Entry> entry = base::without_throwing(
            [&] { return entry_of(start); }, [] { return std::shared_ptr<Entry>(); });
        if (!entry) {
            continue;  // Out of memory: this test is not kept.
        }
        const std::lock_guard lock(entry->mutex);
        // The test ended after the list was copied, and test_ended has dealt with its folder.
        if (entry->state != Entry::State::running) {
            continue;
        }
        // Out of memory: the line is missing, the folder may be whole.
        base::without_throwing([&] {
            const TestRecording recording = entry->record.snapshot();
            for (const std::filesystem::path& home : recording.homes) {
                if (std::find(entry->released.begin(), entry->released.end(), home) ==
                    entry->released.end()) {
                    keep_home(*entry, home);
                }
            }
            TestEnding ending;
            ending.interruption = std::string(what_stopped);
            const KeptFolder kept = write_folder(*entry, ending);
            // Set while the mutex is still held, so a test_ended or home_releasing that was
            // waiting sees it and neither rewrites nor removes the folder.
            entry->state = Entry::State::interrupted;
            lines += kept.path.empty() ? "warning: cannot keep the interrupted test " +
                                             entry->test + ": " + kept.error + "\n"
                                       : "note: kept the interrupted test " + entry->test + " in " +
                                             kept.path + "\n";
        });
    }
    return lines;
}

}  // namespace harness
