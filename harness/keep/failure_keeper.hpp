// --keep-failed DIR: records what each test does to the tool while it runs
// (test_record.hpp), and keeps, for each test that fails or is still running
// when the run is interrupted, a folder DIR/<test> (kept_folders.hpp) with its
// transcript.txt, a copy of its home as the test left it (home/) and a
// replay.sh. A test that passes keeps nothing. With --retries every failed
// attempt is kept in a folder of its own, DIR/<test>/attempt-<N>, those of a
// test that passed in the end as well.
//
// It hears the tool runs and the pauses as their observer (installed by the
// caller, see run/run_watch.hpp) and the tests' own activity as the activity
// observer, which open() installs. A failing test's home is copied while
// the failure unwinds the test, just before the home is removed; the
// transcript and the script are written on the test's thread once its
// failure message is known, and the outcome names the folder for the reports.
#pragma once

#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "harness/core/test_context.hpp"
#include "harness/core/test_desc.hpp"
#include "harness/keep/transcript.hpp"
#include "process/run_observer.hpp"

namespace harness {

class FailureKeeper final : public process::ToolRunObserver,
                            public PauseObserver,
                            public TestActivityObserver {
public:
    // Prepares DIR for the selected tests (see prepare_keep_dir); the error is
    // a line for the refusal, before any test runs. One keeper at a time in
    // a process.
    static base::Result<std::shared_ptr<FailureKeeper>> open(
        const std::filesystem::path& dir, std::span<const TestDesc* const> selected);

    FailureKeeper(const FailureKeeper&) = delete;
    FailureKeeper& operator=(const FailureKeeper&) = delete;
    ~FailureKeeper() override;

    void tool_run_started(const process::ToolRunStarted& started) noexcept override;
    void tool_run_ended(const process::ToolRunEnded& ended) noexcept override;
    void tool_run_stopped(std::uint64_t id) noexcept override;
    void pause_started(std::chrono::nanoseconds planned) noexcept override;
    void pause_ended(std::chrono::nanoseconds planned) noexcept override;
    void test_began(const TestStart& start) noexcept override;
    void test_ended(const TestStart& start, TestOutcome& outcome) noexcept override;
    void test_interrupted(const TestStart& start) noexcept override;
    void home_made(const std::filesystem::path& home) noexcept override;
    void home_releasing(const std::filesystem::path& home, bool failing) noexcept override;
    void folder_made(const std::filesystem::path& folder) noexcept override;
    void file_written(const std::filesystem::path& file, std::string_view bytes) noexcept override;

    // As soon as a stop has been requested: a home that goes from now on
    // belongs to a test that the stop interrupts, and is copied before it
    // goes, whether or not its test is failing.
    void stop_requested() noexcept;

    // For a run cut short, once every tool process has been ended and before
    // the homes are removed: keeps the folder of each attempt in
    // `interrupted` (RunStop::interrupted), with its homes as they are now or
    // as they were copied when they went, and from then on keeps nothing
    // more. An attempt whose thread had not begun it yet is kept with an
    // empty record. `what_stopped` ends the transcript's last sentence ("the
    // run was interrupted by SIGINT"). Returns a line per kept folder, for
    // standard error.
    std::string keep_interrupted(std::string_view what_stopped,
                                 std::span<const TestStart> interrupted) noexcept;

private:
    struct Entry;

    explicit FailureKeeper(std::filesystem::path dir);
    struct RunOf {
        std::shared_ptr<Entry> entry;
        std::size_t index = 0;
    };

    std::shared_ptr<Entry> current() const noexcept;
    std::optional<RunOf> run_of(std::uint64_t id, bool forget) noexcept;
    // Under the entry's lock.
    void keep_home(Entry& entry, const std::filesystem::path& home) noexcept;
    KeptFolder write_folder(Entry& entry, const TestEnding& ending) noexcept;
    bool ensure_folder(Entry& entry) noexcept;

    const std::filesystem::path dir_;
    // Tells this keeper's entries from an earlier keeper's in each thread's cache.
    const std::uint64_t serial_;
    mutable std::mutex mutex_;
    bool closed_ = false;                          // after an interruption
    std::atomic<bool> stopping_{false};            // see stop_requested
    std::vector<std::shared_ptr<Entry>> running_;  // in the order they started
    std::map<std::uint64_t, RunOf> runs_;          // by the process layer's run id
    // Making the folders of two repetitions of one test must not race.
    std::mutex folders_;
    // Set by open(); declared last, so that it ends first, waiting for the
    // calls in progress.
    std::optional<TestActivityObservation> activity_;
};

}  // namespace harness
