/*
 * Writes a run's progress and results to standard output. A shared base writes the opening line,
 * the notices of slow tests and the closing text, while two derived forms write what each test
 * yields: a line per test, or a character per test with failures on lines of their own. Both keep
 * track of what is already on the current console line, so that a later event continues or closes
 * it correctly.
 */
#include "harness/report/console_report.hpp"

#include "harness/report/console_text.hpp"
#include "harness/report/flaky_text.hpp"

namespace harness {

void ConsoleReport::run_started(const RunStart& start) {
    // Kept for the progress markers, so this must run before the first test finishes.
    planned_ = start.planned_runs();
    console_.write(ConsoleStream::out, start.shard
                                           ? shard_running_line(start)
                                           : running_line(start.selected.size(), start.shuffle_seed,
                                                          start.repetitions, start.concurrency));
}

void ConsoleReport::test_running_long(const TestStart& test, std::chrono::seconds running_for) {
    console_.write(ConsoleStream::out, long_running_line(test.name(), running_for));
}

void ConsoleReport::run_finished(const RunSummary& summary) {
    console_.write(ConsoleStream::out, closing_sections(summary, style_.show_output) +
                                           summary_text(summary, style_.color) +
                                           flaky_count_text(summary) + tally_text(summary));
}

void ConsoleReport::run_interrupted(const RunInterruption& interruption) {
    std::string text;
    // Comes first because it may have to complete a line that a running test left open.
    text += interrupted_lines(interruption.running);
    text += closing_sections(interruption.so_far, style_.show_output);
    text += interrupted_summary_text(interruption.so_far, interruption.running.size());
    text += flaky_count_text(interruption.so_far);
    text += tally_text(interruption.so_far);
    console_.write(ConsoleStream::out, text);
}

void PrettyReport::test_started(const TestStart& start) {
    // With one test at a time, the name can be shown while the test runs and the result added to
    // the same line. Otherwise lines would mix, so the name waits for the result.
    if (style_.serial) {
        console_.write(ConsoleStream::out, "test " + start.name() + " ... ");
    }
}

void PrettyReport::test_finished(const FinishedTest& finished) {
    std::string line = style_.serial ? "" : "test " + finished.name() + " ... ";
    line += result_word(finished.outcome, style_.color) + flaky_note(finished);
    // A finished test without a lane gets no time, even when times are asked for.
    if (style_.report_time && finished.lane) {
        line += time_note(finished.elapsed());
    }
    console_.write(ConsoleStream::out, line + "\n");
}

std::string PrettyReport::interrupted_lines(const std::vector<TestStart>& running) const {
    std::string lines;
    for (const TestStart& start : running) {
        // One test at a time: its "test NAME ... " is already on the line.
        if (!style_.serial) {
            lines += "test " + start.name() + " ... ";
        }
        lines += "interrupted\n";
    }
    return lines;
}

std::string TerseReport::progress_marker() const {
    return " " + std::to_string(finished_) + "/" + std::to_string(planned_) + "\n";
}

void TerseReport::test_finished(const FinishedTest& finished) {
    std::string text;
    if (finished.outcome.status == TestStatus::failed) {
        // A failed test gets a line of its own; close the line of characters first.
        if (on_line_ > 0) {
            // Written before this failure is counted, so it covers only the tests already shown.
            // After 3 passes of 10 planned, a failure first closes the line with " 3/10"; the next
            // marker counts it.
            text += progress_marker();
        }
        on_line_ = 0;
        ++finished_;
        text += finished.name() + " --- " + result_word(finished.outcome, style_.color) + "\n";
    } else {
        ++finished_;
        ++on_line_;
        text += finished.outcome.status == TestStatus::passed ? "." : "i";
        if (on_line_ == kLineWidth) {
            text += progress_marker();
            // Back to zero, so that a failure right after a full line does not write a second
            // marker.
            on_line_ = 0;
        }
    }
    console_.write(ConsoleStream::out, text);
}

std::string TerseReport::interrupted_lines(const std::vector<TestStart>& running) const {
    // Closes an open line of characters first, so that the first interrupted name starts on a
    // fresh line.
    std::string lines = on_line_ > 0 && !running.empty() ? progress_marker() : "";
    for (const TestStart& start : running) {
        lines += start.name() + " --- interrupted\n";
    }
    return lines;
}

std::unique_ptr<ConsoleReport> make_console_report(ConsoleForm form, ConsoleSink& console,
                                                   ReportStyle style) {
    if (form == ConsoleForm::terse) {
        return std::make_unique<TerseReport>(console, style);
    }
    return std::make_unique<PrettyReport>(console, style);
}

}  // namespace harness
