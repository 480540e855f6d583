/*
 * Turns the events of a run into text on the sink's standard output, as a line or a character per
 * test. The base class writes the opening, the long-running notices and the closing; the derived
 * classes decide what appears as a test starts and finishes. run_started has to come before the
 * first result, because it sets the total that the terse markers show.
 */
#include "harness/reporter.hpp"

#include "harness/report_text.hpp"

namespace harness {

void Reporter::run_started(std::size_t selected) {
    selected_ = selected;
    console_.write(ConsoleStream::out, running_line(selected));
}

void Reporter::test_running_long(const TestDesc& test, std::chrono::seconds running_for) {
    console_.write(ConsoleStream::out, long_running_line(test.name, running_for));
}

void Reporter::run_finished(const RunSummary& summary) {
    console_.write(ConsoleStream::out, closing_sections(summary, style_.show_output) +
                                           summary_text(summary, style_.color));
}

void PrettyReporter::test_started(const TestDesc& test) {
    if (style_.serial)
        console_.write(ConsoleStream::out, "test " + std::string(test.name) + " ... ");
}

void PrettyReporter::test_finished(const FinishedTest& finished) {
    // In serial mode test_started has already written the name, so only the result is added.
    // Otherwise name and result go out in one write, and tests that overlap cannot split a line.
    std::string line = style_.serial ? "" : "test " + std::string(finished.test->name) + " ... ";
    line += result_word(finished.outcome, style_.color) + "\n";
    console_.write(ConsoleStream::out, line);
}

std::string TerseReporter::progress_marker() const {
    return " " + std::to_string(finished_) + "/" + std::to_string(selected_) + "\n";
}

void TerseReporter::test_finished(const FinishedTest& finished) {
    std::string text;
    if (finished.outcome.status == TestStatus::failed) {
        // A failed test gets a line of its own; close the line of characters first.
        if (on_line_ > 0) text += progress_marker();
        on_line_ = 0;
        ++finished_;
        text += std::string(finished.test->name) + " --- " +
                result_word(finished.outcome, style_.color) + "\n";
    } else {
        ++finished_;
        ++on_line_;
        text += finished.outcome.status == TestStatus::passed ? "." : "i";
        if (on_line_ == kLineWidth) {
            text += progress_marker();
            on_line_ = 0;
        }
    }
    console_.write(ConsoleStream::out, text);
}

std::unique_ptr<Reporter> make_reporter(ReportFormat format, ConsoleSink& console,
                                        ReportStyle style) {
    if (format == ReportFormat::terse) return std::make_unique<TerseReporter>(console, style);
    // Every format other than terse gets the pretty form.
    return std::make_unique<PrettyReporter>(console, style);
}

}  // namespace harness
