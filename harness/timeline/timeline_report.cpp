/*
 * Gathers what happens in one run in memory and turns it into a trace and a picture when the run
 * ends. A report is made through open(), which refuses unusable destinations first; the listener
 * callbacks then fill the bars, the counts and the warnings. Either ending callback joins that
 * state with the recorder's events into one Timeline and passes it to write(), which acts once and
 * keeps its outcome for close(). run_started() has to come before run_finished(), which adds the
 * elapsed time to the start stored there.
 */
#include "harness/timeline/timeline_report.hpp"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "base/error_text.hpp"
#include "base/staged_file.hpp"

#include "harness/timeline/layout.hpp"
#include "harness/timeline/svg.hpp"
#include "harness/timeline/trace.hpp"

namespace harness {
namespace {

std::string quoted(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

// Why the timeline could not be written to `path`, found without making or
// changing anything.
base::Result<base::Done> check_destination(const std::filesystem::path& path) {
    // An error_code is true only when it holds an error, so this branch is the failure.
    if (const std::error_code error = base::check_file_destination(path)) {
        return base::Error(base::error_text("cannot write the timeline to " + quoted(path), error));
    }
    return base::Done{};
}

// Whether `path` ends in .svg in any case: on a file system that ignores case
// the trace would be its own picture.
bool names_a_picture(const std::filesystem::path& path) {
    // Only the part from the last dot counts: "run.trace.SVG" gives ".SVG", which is lowered to
    // ".svg" and matches.
    std::string extension = path.extension().string();
    // The lambda takes unsigned char because std::tolower is undefined for negative values other
    // than EOF, which a plain char can hold for bytes above 127.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension == ".svg";
}

}  // namespace

// Works on a copy of the path and swaps only the last extension, so "run.trace.json" gives
// "run.trace.svg"; a name without an extension gains one.
std::filesystem::path TimelineReport::picture_path(const std::filesystem::path& trace_path) {
    return std::filesystem::path(trace_path).replace_extension(".svg");
}

base::Result<base::Done> TimelineReport::check(const std::filesystem::path& trace_path) {
    // For "run.svg" picture_path() returns the same path, so the second document would replace the
    // first. The loop below would not notice, as it looks at each path alone.
    if (names_a_picture(trace_path)) {
        return base::Error("the timeline's trace and its picture would both be written to '" +
                           trace_path.string() +
                           "': give the trace a name that does not end in .svg");
    }
    const std::filesystem::path picture = picture_path(trace_path);
    // The trace is looked at first, so when neither place is usable the error names the trace.
    for (const std::filesystem::path& destination : {trace_path, picture}) {
        if (auto usable = check_destination(destination); !usable) {
            return usable;
        }
    }
    return base::Done{};
}

base::Result<std::unique_ptr<TimelineReport>> TimelineReport::open(
    const std::filesystem::path& trace_path) {
    if (auto usable = check(trace_path); !usable) {
        return usable.error();
    }
    const std::filesystem::path picture = picture_path(trace_path);
    // The constructor is private, so std::make_unique could not call it.
    return std::unique_ptr<TimelineReport>(new TimelineReport(trace_path, picture));
}

TimelineReport::TimelineReport(std::filesystem::path trace_path, std::filesystem::path picture_path)
    : trace_path_(std::move(trace_path)), picture_path_(std::move(picture_path)) {}

TimelineReport::~TimelineReport() = default;

void TimelineReport::run_started(const RunStart& start) {
    start_ = start.at;
    concurrency_ = start.concurrency;
}

void TimelineReport::test_finished(const FinishedTest& finished) {
    if (!finished.lane) {
        return;  // reported without running
    }
    // Counts the test once, by its final outcome; whatever is not failed counts as passed. A test
    // that fails twice and then passes adds one to passed_ but three bars to finished_.
    ++(finished.outcome.status == TestStatus::failed ? failed_ : passed_);
    // With retries, every attempt is a bar of its own, named with its number.
    const bool several = !finished.failed_attempts.empty();
    // Appends one bar for one attempt. The lane and the bare test name are the same for all
    // attempts; only the label, the times and the result differ.
    const auto bar = [&](std::size_t number, const TestOutcome& outcome, RunClock::time_point start,
                         RunClock::time_point end) {
        TimelineTest test{several ? finished.name() + " (attempt " + std::to_string(number) + ")"
                                  : finished.name(),
                          std::string(finished.test->name),
                          *finished.lane,
                          start,
                          end,
                          TimelineResult::ok,
                          {},
                          {}};
        if (outcome.status == TestStatus::failed) {
            test.result = TimelineResult::failed;
            // A failed outcome may carry no failure details; the bar is then still marked failed,
            // with its text and place left empty.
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
    // The final attempt comes last, after the failed ones. Without a start of its own it takes the
    // test's start, as when there was just one attempt.
    bar(finished.attempt(), finished.outcome,
        finished.last_attempt_started.value_or(finished.started), finished.ended);
}

void TimelineReport::test_running_long(const TestStart& test, std::chrono::seconds running_for) {
    if (!test.lane) {
        return;
    }
    // The warning is placed at the moment this call arrives, while running_for is the figure the
    // caller gave.
    warnings_.push_back(TimelineWarning{test.name(), *test.lane, running_for, RunClock::now()});
}

Timeline TimelineReport::timeline_until(RunClock::time_point end, bool interrupted,
                                        std::span<const TestStart> still_running) const {
    Timeline timeline;
    timeline.start = start_;
    // Keeps the timeline from ending before it starts: an `end` earlier than start_ gives one of
    // length zero.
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
        // A test still running gets a bar up to the timeline's end and enters neither count, so
        // the bars can outnumber passed plus failed even without retries.
        timeline.tests.push_back(TimelineTest{start.name(),
                                              std::string(start.test->name),
                                              *start.lane,
                                              start.at,
                                              timeline.end,
                                              TimelineResult::interrupted,
                                              {},
                                              {}});
    }
    timeline.warnings = warnings_;
    // Needs timeline.end to be set already, because runs and pauses still open are closed there.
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
    // The flag is set before any work is done, so a write that fails is not tried again by a later
    // call and its error stays in written_whole_.
    if (std::exchange(written_, true)) {
        return;
    }
    // One layout serves both documents, so the trace and the picture agree on the rows.
    const TimelineLayout layout = lay_out(timeline);
    // Both files are written beside their places first and moved in only
    // when both are whole, so a failure leaves earlier files as they were.
    const struct {
        const std::filesystem::path& path;
        std::string what;
        std::string text;
    } documents[] = {
        {trace_path_, "the timeline",
         timeline_trace(timeline, layout, static_cast<int>(::getpid()))},
        {picture_path_, "the timeline's picture", timeline_svg(timeline, layout)},
    };
    // Holds the finished but uncommitted files. An early return in the loop below drops them
    // before any commit() has run.
    std::vector<base::StagedFile> staged;
    for (const auto& document : documents) {
        const std::string failed = "cannot write " + document.what + " to " + quoted(document.path);
        auto file = base::StagedFile::create(document.path);
        if (!file) {
            written_whole_ = base::Error(failed + ": " + file.error().message());
            return;
        }
        if (const std::error_code error = file.value().write(document.text)) {
            written_whole_ = base::Error(base::error_text(failed, error));
            return;
        }
        staged.push_back(std::move(file).value());
    }
    // staged was filled in the order of documents, so the same index gives the file and the words
    // for its error.
    for (std::size_t i = 0; i < staged.size(); ++i) {
        if (const std::error_code error = staged[i].commit()) {
            written_whole_ = base::Error(base::error_text(
                "cannot write " + documents[i].what + " to " + quoted(documents[i].path), error));
            return;
        }
    }
}

}  // namespace harness
