/*
 * Passes each event of a run to a JSON or JUnit report whose sink writes into a string buffer, and
 * puts the buffered text on disk when the run ends. Both ending events let the inner report
 * complete its text before write() stages and commits it. The outcome stays in written_whole_,
 * which starts as Done, so close() tells something only after an ending event.
 */
#include "harness/report/report_file.hpp"

#include <utility>

#include "base/error_text.hpp"
#include "base/staged_file.hpp"
#include "harness/report/json_report.hpp"
#include "harness/report/junit_report.hpp"

namespace harness {
namespace {

// "cannot write the JUnit report to 'out.xml' (named by --output-junit)"
std::string cannot_write_report(const ReportDestination& destination) {
    const std::string form = destination.form == DocumentForm::json ? "JSON" : "JUnit";
    return "cannot write the " + form + " report to '" + destination.path + "' (named by " +
           destination.named_by + ")";
}

std::unique_ptr<RunListener> document_report(DocumentForm form, ConsoleSink& sink) {
    if (form == DocumentForm::json) {
        return std::make_unique<JsonReport>(sink);
    }
    return std::make_unique<JunitReport>(sink, local_hostname());
}

}  // namespace

base::Result<base::Done> ReportFile::check(const ReportDestination& destination) {
    if (const std::error_code error = base::check_file_destination(destination.path)) {
        return base::Error(base::error_text(cannot_write_report(destination), error));
    }
    return base::Done{};
}

// Members are built in the order the class declares them: sink_ refers to the two buffers and
// report_ to sink_, so the declarations must keep that order. The form is read from destination_
// because the parameter has already been moved from.
ReportFile::ReportFile(ReportDestination destination)
    : destination_(std::move(destination)),
      sink_(text_, unused_),
      report_(document_report(destination_.form, sink_)) {}

void ReportFile::run_started(const RunStart& start) { report_->run_started(start); }

void ReportFile::test_started(const TestStart& start) { report_->test_started(start); }

void ReportFile::test_finished(const FinishedTest& finished) { report_->test_finished(finished); }

void ReportFile::test_running_long(const TestStart& test, std::chrono::seconds running_for) {
    report_->test_running_long(test, running_for);
}

void ReportFile::run_finished(const RunSummary& summary) {
    report_->run_finished(summary);
    write();
}

void ReportFile::run_interrupted(const RunInterruption& interruption) {
    report_->run_interrupted(interruption);
    write();
}

void ReportFile::write() {
    if (written_) {
        return;
    }
    // Set before the attempt, so a failed write is not tried again and its error stays for
    // close().
    written_ = true;
    auto staged = base::StagedFile::create(destination_.path);
    if (!staged) {
        written_whole_ =
            base::Error(cannot_write_report(destination_) + ": " + staged.error().message());
        return;
    }
    std::error_code error = staged.value().write(text_.view());
    if (!error) {
        // Committed only after a write without error; error then holds the first step that failed.
        error = staged.value().commit();
    }
    if (error) {
        written_whole_ = base::Error(base::error_text(cannot_write_report(destination_), error));
    }
}

}  // namespace harness
