// --timeline PATH: records the run and, when it ends (or is interrupted),
// writes its trace to PATH and its picture beside it (PATH with the
// extension .svg). A listener of the run; its recorder hears every tool run
// and every fixed pause once the caller has installed it (run/run_watch.hpp).
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "harness/core/run_listener.hpp"
#include "harness/core/test_context.hpp"
#include "harness/timeline/model.hpp"
#include "harness/timeline/recorder.hpp"

namespace harness {

class TimelineReport final : public RunListener {
public:
    // Why the trace or its picture could not be written, found without
    // making or changing either; a trace named .svg in any case is refused.
    static base::Result<base::Done> check(const std::filesystem::path& trace_path);
    // Checks as check() does; the error names the path and the reason.
    static base::Result<std::unique_ptr<TimelineReport>> open(
        const std::filesystem::path& trace_path);

    // The picture's path for a trace's: the same with the extension .svg.
    static std::filesystem::path picture_path(const std::filesystem::path& trace_path);

    TimelineReport(const TimelineReport&) = delete;
    TimelineReport& operator=(const TimelineReport&) = delete;
    ~TimelineReport() override;

    void run_started(const RunStart& start) override;
    void test_finished(const FinishedTest& finished) override;
    void test_running_long(const TestStart& test, std::chrono::seconds running_for) override;
    // Both write the files.
    void run_finished(const RunSummary& summary) override;
    void run_interrupted(const RunInterruption& interruption) override;

    // Done when both files were written whole, else what went wrong.
    base::Result<base::Done> close() const { return written_whole_; }

    // The observer of the tool runs and the pauses, for the caller to install.
    TimelineRecorder& recorder() { return recorder_; }

private:
    TimelineReport(std::filesystem::path trace_path, std::filesystem::path picture_path);
    // The run until `end`, with the tests `still_running` then (when it was
    // interrupted) ending there.
    Timeline timeline_until(RunClock::time_point end, bool interrupted,
                            std::span<const TestStart> still_running) const;
    // Once: later calls do nothing. Each file is replaced whole, or left as
    // it was.
    void write(const Timeline& timeline);

    std::filesystem::path trace_path_;
    std::filesystem::path picture_path_;
    bool written_ = false;
    base::Result<base::Done> written_whole_ = base::Done{};

    RunClock::time_point start_;
    std::size_t concurrency_ = 1;
    std::vector<TimelineTest> finished_;  // a bar per attempt
    std::size_t passed_ = 0;              // tests, whatever their attempts
    std::size_t failed_ = 0;
    std::vector<TimelineWarning> warnings_;

    TimelineRecorder recorder_;
};

}  // namespace harness
