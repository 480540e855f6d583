// A document report written to a file besides the console's report: the
// JUnit document or the JSON lines that --format junit|json would write on
// standard output (--output-junit, --output-json, and the file a test engine
// names in XML_OUTPUT_FILE).
//
// The report is written into memory as it happens; when the run ends, or is
// interrupted, the file is replaced whole (base/staged_file.hpp). A reader
// never meets half a document, and a run that cannot finish it leaves an
// earlier file of its name as it was.
#pragma once

#include <memory>
#include <sstream>
#include <string>

#include "base/result.hpp"
#include "harness/cli/options.hpp"
#include "harness/console/console_sink.hpp"
#include "harness/core/run_listener.hpp"

namespace harness {

// One file that a run writes a document to.
// The documents a file can hold.
enum class DocumentForm { junit, json };

struct ReportDestination {
    DocumentForm form = DocumentForm::junit;
    std::string path;
    // What named the file, for messages: "--output-junit" or a variable.
    std::string named_by;

    bool operator==(const ReportDestination&) const = default;
};

class ReportFile final : public RunListener {
public:
    // Why the file could not be written, found without making or changing
    // anything; the error names the path and what named it.
    static base::Result<base::Done> check(const ReportDestination& destination);
    // Nothing is made on disk until the run ends.
    explicit ReportFile(ReportDestination destination);
    ReportFile(const ReportFile&) = delete;
    ReportFile& operator=(const ReportFile&) = delete;

    void run_started(const RunStart& start) override;
    void test_started(const TestStart& start) override;
    void test_finished(const FinishedTest& finished) override;
    void test_running_long(const TestStart& test, std::chrono::seconds running_for) override;
    // Both complete the document and write the file.
    void run_finished(const RunSummary& summary) override;
    void run_interrupted(const RunInterruption& interruption) override;

    // Done when the file was written whole, else what went wrong.
    base::Result<base::Done> close() const { return written_whole_; }

private:
    // Once: later calls do nothing.
    void write();

    const ReportDestination destination_;
    std::stringbuf text_;
    std::stringbuf unused_;  // the sink's standard error, which no document writes to
    ConsoleSink sink_;
    std::unique_ptr<RunListener> report_;
    bool written_ = false;
    base::Result<base::Done> written_whole_ = base::Done{};
};

}  // namespace harness
