/*
 * Reports a run to GitHub Actions, as error commands on the console for failed tests and as a
 * Markdown table appended to the step summary file. run_started stores the plan, and either
 * ending, finished or interrupted, leads to write. That walks the planned runs once and gathers
 * the rows, the counts for the heading and the list of failures together. A flag lets only the
 * first ending write, and the outcome of the append is kept in a member.
 */
#include "harness/report/github_annotations.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <string_view>

#include "base/error_text.hpp"
#include "base/fd.hpp"
#include "base/io.hpp"
#include "base/retry.hpp"
#include "base/staged_file.hpp"
#include "harness/text/github_text.hpp"
#include "harness/text/text_cap.hpp"
#include "harness/text/time_text.hpp"

namespace harness {
namespace {

// The suite's name, which heads the step summary's table.
constexpr std::string_view kSummaryHeading = "native_rook";
// An annotation shows a message, not a test's whole output.
constexpr std::size_t kMessageCap = 4096;

// Where an annotation points: the failed check, else the test's function.
std::optional<SourceLine> annotated_line(const FinishedTest& failed) {
    const SourceSpan& span = failed.test->span;
    if (failed.outcome.failure && failed.outcome.failure->line) {
        SourceLine check = *failed.outcome.failure->line;
        // The test's own file as the registry names it, relative to the
        // sources' top, however the compiler spelt it ("../tests/x.cpp" from
        // a build folder).
        if (!span.file.empty() && check.file.ends_with("/" + std::string(span.file))) {
            // The match includes a "/" before the name, so "../tests/x.cpp" becomes "tests/x.cpp"
            // while "../mytests/x.cpp" is left alone. A check in some other file, such as a shared
            // helper, keeps the path it came with.
            check.file = span.file;
        }
        return check;
    }
    // Without a file or a line there is nothing to point at, and the annotation then carries only
    // its title and message.
    if (span.file.empty() || span.start_line == 0) {
        return std::nullopt;
    }
    return SourceLine{std::string(span.file), span.start_line};
}

// "| name | result | time |"
std::string table_row(std::string_view name, std::string_view result, std::string_view time) {
    // Only the name is escaped for the table; the result and the time are fixed words and
    // formatted numbers.
    return "| " + markdown_cell(name) + " | " + std::string(result) + " | " + std::string(time) +
           " |\n";
}

std::string table_result(const FinishedTest& finished) {
    switch (finished.outcome.status) {
        case TestStatus::passed: return finished.flaky() ? "flaky" : "ok";
        case TestStatus::failed: return "FAILED";
        case TestStatus::ignored: return "ignored";
    }
    return "unknown";
}

// Appends `text` to the file, made if missing.
base::Result<base::Done> append_to(const std::string& path, std::string_view text) {
    // O_APPEND puts the table after whatever the file already holds. The mode matters only when
    // the file is created, and the umask still applies to it.
    const int fd = base::retry_on_eintr(
        [&] { return ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644); });
    const std::string context = "cannot append the run's table to the step summary '" + path + "'";
    if (fd < 0) {
        return base::Error(base::error_text(context, base::errno_code(errno)));
    }
    base::Fd file(fd);
    if (const std::error_code error = base::write_all(file.get(), text)) {
        return base::Error(base::error_text(context, error));
    }
    // Some file systems report a failed write only on close, so its result is checked too.
    if (auto closed = file.close(); !closed) {
        return base::Error(context + ": " + closed.error().message());
    }
    return base::Done{};
}

}  // namespace

// The properties are separated by commas and end at "::", so a file or test name has to be escaped
// before it goes in. A failed test without failure details gets the message "failed".
std::string error_annotation(const FinishedTest& failed) {
    std::string line = "::error ";
    if (const auto source = annotated_line(failed)) {
        line += "file=" + workflow_property(source->file) +
                ",line=" + std::to_string(source->line) + ",";
    }
    line += "title=" + workflow_property(failed.name()) + "::";
    const std::string message =
        failed.outcome.failure ? failed.outcome.failure->message : std::string("failed");
    // The cap is applied before the escaping, so it cannot cut an escape sequence in two.
    return line + workflow_data(cap_text(message, kMessageCap)) + "\n";
}

std::string error_annotations(const std::vector<const FinishedTest*>& failed) {
    std::string lines;
    const std::size_t shown = std::min(failed.size(), kMaxErrorAnnotations);
    for (std::size_t i = 0; i < shown; ++i) {
        lines += error_annotation(*failed[i]);
    }
    // The failures beyond the limit share one notice: three too many read "3 more failed tests are
    // not annotated".
    if (failed.size() > shown) {
        const std::size_t rest = failed.size() - shown;
        lines += "::notice::" + std::to_string(rest) + " more failed test" +
                 (rest == 1 ? " is" : "s are") + " not annotated (a step shows at most " +
                 std::to_string(kMaxErrorAnnotations) +
                 " errors); the report above names every failed test\n";
    }
    return lines;
}

base::Result<base::Done> GithubAnnotations::check_step_summary(const std::string& path) {
    // An existing file needs only to be writable; a missing one, a folder
    // that takes it.
    struct stat file {};
    // Anything that is not a writable regular file falls through to the destination check below,
    // which supplies the error.
    if (::stat(path.c_str(), &file) == 0 && S_ISREG(file.st_mode) &&
        ::access(path.c_str(), W_OK) == 0) {
        return base::Done{};
    }
    if (const std::error_code error = base::check_file_destination(path)) {
        return base::Error(base::error_text(
            "cannot append to the step summary '" + path + "' (named by GITHUB_STEP_SUMMARY)",
            error));
    }
    return base::Done{};
}

// The plan is kept because the table also lists runs that never started, which the summary's
// finished tests cannot supply.
void GithubAnnotations::run_started(const RunStart& start) { planned_ = start.planned(); }

void GithubAnnotations::run_finished(const RunSummary& summary) {
    // Nothing is running any more, so the time point is only a filler and is never read.
    write(summary, {}, RunClock::time_point{});
}

void GithubAnnotations::run_interrupted(const RunInterruption& interruption) {
    write(interruption.so_far, interruption.running, interruption.at);
}

void GithubAnnotations::write(const RunSummary& summary, const std::vector<TestStart>& running,
                              RunClock::time_point now) {
    if (written_) {
        return;
    }
    // Set before any output, so a second call neither repeats the annotations nor appends a second
    // table, even if the first append failed.
    written_ = true;
    // Every planned run, by repetition and then in registry order.
    std::vector<const FinishedTest*> failed;
    std::map<std::string, std::size_t> tally;
    std::string rows;
    // A finished result takes precedence over a running one, and a run with neither stays "not
    // run" with an empty time. Failures are collected in plan order, which becomes the order of
    // the annotations.
    const auto add_row = [&](const TestRun& run, const FinishedTest* done, const TestStart* on) {
        std::string result = "not run";
        std::string time;
        if (done != nullptr) {
            result = table_result(*done);
            time = three_decimal_seconds(done->elapsed()) + " s";
            if (done->outcome.status == TestStatus::failed) {
                failed.push_back(done);
            }
        } else if (on != nullptr) {
            result = "interrupted";
            // A running test has no end, so its time is measured up to the moment of the
            // interruption.
            time = three_decimal_seconds(now - on->at) + " s";
        }
        ++tally[result];
        rows += table_row(run_name(run.test->name, run.repetition), result, time);
    };
    for_each_planned_run(planned_, summary, running, add_row);
    console_.write(ConsoleStream::out, error_annotations(failed));

    if (!step_summary_) {
        return;
    }
    std::string counts;
    // Fixes the order of the counts in the heading. The words must match those used as results
    // above: one missing here would still show in the rows but not be counted in the heading.
    for (const std::string_view word :
         {"ok", "flaky", "FAILED", "ignored", "interrupted", "not run"}) {
        if (const auto count = tally.find(std::string(word)); count != tally.end()) {
            counts += (counts.empty() ? "" : ", ") + std::to_string(count->second) + " " +
                      std::string(word);
        }
    }
    // The leading line feed sets the heading apart from text already in the file.
    const std::string markdown = "\n### " + std::string(kSummaryHeading) + ": " +
                                 (counts.empty() ? "no tests" : counts) +
                                 "\n\n| test | result | time |\n| --- | --- | --- |\n" + rows;
    summary_written_ = append_to(*step_summary_, markdown);
}

}  // namespace harness
