#include "harness/timeline/timeline_report.hpp"

#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

#include "harness/timeline/layout.hpp"
#include "harness/timeline/svg.hpp"
#include "harness/timeline/trace.hpp"

namespace harness {
namespace {

base::Result<std::ofstream> create(const std::filesystem::path& path) {
    errno = 0;
    std::ofstream file(path, std::ios::out | std::ios::trunc | std::ios::binary);
    if (!file.is_open()) {
        const int error = errno;
        return base::Error(
            "cannot write the timeline to '" + path.string() + "'" +
            (error != 0 ? ": " + std::generic_category().message(error) : std::string()));
    }
    return file;
}

}  // namespace

std::filesystem::path TimelineReport::picture_path(const std::filesystem::path& trace_path) {
    return std::filesystem::path(trace_path).replace_extension(".svg");
}

base::Result<std::unique_ptr<TimelineReport>> TimelineReport::open(
    const std::filesystem::path& trace_path, TimelineWatch watch) {
    const std::filesystem::path picture = picture_path(trace_path);
    if (picture == trace_path) {
        return base::Error("the timeline's trace and its picture would both be written to '" +
                           trace_path.string() +
                           "': give the trace a name that does not end in .svg");
    }
    auto trace = create(trace_path);
    if (!trace) {
        return trace.error();
    }
    auto drawn = create(picture);
    if (!drawn) {
        return drawn.error();
    }
    auto report = std::unique_ptr<TimelineReport>(new TimelineReport(
        trace_path, picture, std::move(trace).value(), std::move(drawn).value()));
    if (watch == TimelineWatch::itself && !report->watch()) {
        return base::Error("cannot record a timeline to '" + trace_path.string() +
                           "': another timeline is being recorded in this program");
    }
    return report;
}

base::Result<base::Done> TimelineReport::watch() {
    auto tool_runs = process::RunObservation::install(recorder_);
    if (!tool_runs) {
        return tool_runs.error();
    }
    auto pauses = PauseObservation::install(recorder_);
    if (!pauses) {
        return pauses.error();
    }
    tool_runs_.emplace(std::move(tool_runs).value());
    pauses_.emplace(std::move(pauses).value());
    return base::Done{};
}

TimelineReport::TimelineReport(std::filesystem::path trace_path, std::filesystem::path picture_path,
                               std::ofstream trace, std::ofstream picture)
    : trace_path_(std::move(trace_path)),
      picture_path_(std::move(picture_path)),
      trace_(std::move(trace)),
      picture_(std::move(picture)) {}

TimelineReport::~TimelineReport() = default;

void TimelineReport::run_started(const RunStart& start) {
    start_ = start.at;
    concurrency_ = start.concurrency;
}

void TimelineReport::test_finished(const FinishedTest& finished) {
    if (!finished.lane) {
        return;  // reported without running
    }
    ++(finished.outcome.status == TestStatus::failed ? failed_ : passed_);
    // With retries, every attempt is a bar of its own, named with its number.
    const bool several = !finished.failed_attempts.empty();
    const auto bar = [&](std::size_t number, const TestOutcome& outcome, RunClock::time_point start,
                         RunClock::time_point end) {
        TimelineTest test{several ? finished.name() + " (attempt " + std::to_string(number) + ")"
                                  : finished.name(),
                          *finished.lane,
                          start,
                          end,
                          TimelineResult::ok,
                          {},
                          {}};
        if (outcome.status == TestStatus::failed) {
            test.result = TimelineResult::failed;
            if (const auto& failure = outcome.failure) {
                test.failure = failure->headline();
                test.failed_at = failure->location;
            }
        }
        finished_.push_back(std::move(test));
    };
    for (const FailedAttempt& attempt : finished.failed_attempts) {
        bar(attempt.number, attempt.outcome, attempt.started, attempt.ended);
    }
    bar(finished.attempt(), finished.outcome,
        finished.last_attempt_started.value_or(finished.started), finished.ended);
}

void TimelineReport::test_running_long(const TestStart& test, std::chrono::seconds running_for) {
    if (!test.lane) {
        return;
    }
    warnings_.push_back(TimelineWarning{test.name(), *test.lane, running_for, RunClock::now()});
}

Timeline TimelineReport::timeline_until(RunClock::time_point end, bool interrupted,
                                        std::span<const TestStart> still_running) const {
    Timeline timeline;
    timeline.start = start_;
    timeline.end = std::max(end, start_);
    timeline.interrupted = interrupted;
    timeline.concurrency = concurrency_;
    timeline.tests = finished_;
    // Tests, not attempts.
    timeline.passed = passed_;
    timeline.failed = failed_;
    for (const TestStart& start : still_running) {
        if (!start.lane) {
            continue;
        }
        timeline.tests.push_back(TimelineTest{start.name(),
                                              *start.lane,
                                              start.at,
                                              timeline.end,
                                              TimelineResult::interrupted,
                                              {},
                                              {}});
    }
    timeline.warnings = warnings_;
    add_recorded_events(timeline, recorder_.events());
    return timeline;
}

void TimelineReport::run_finished(const RunSummary& summary) {
    write(timeline_until(start_ + summary.elapsed, false, {}));
}

void TimelineReport::run_interrupted(const RunInterruption& interruption) {
    write(timeline_until(interruption.at, true, interruption.running));
}

void TimelineReport::write(const Timeline& timeline) {
    if (std::exchange(written_, true)) {
        return;
    }
    const TimelineLayout layout = lay_out(timeline);
    trace_ << timeline_trace(timeline, layout, static_cast<int>(::getpid()));
    trace_.close();
    if (trace_.fail()) {
        written_whole_ = base::Error("cannot write the timeline to '" + trace_path_.string() + "'");
    }
    picture_ << timeline_svg(timeline, layout);
    picture_.close();
    if (picture_.fail() && written_whole_.ok()) {
        written_whole_ =
            base::Error("cannot write the timeline's picture to '" + picture_path_.string() + "'");
    }
}

}  // namespace harness
