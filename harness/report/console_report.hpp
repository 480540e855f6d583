// The console report of a test run, in its two forms: listeners of the run's
// events that write through the console sink.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "harness/cli/options.hpp"
#include "harness/console/console_sink.hpp"
#include "harness/core/outcome.hpp"
#include "harness/core/run_listener.hpp"

namespace harness {

struct ReportStyle {
    bool color = false;
    bool show_output = false;
    // One test at a time: the pretty form prints "test NAME ... " as each test
    // starts, and the result when it ends.
    bool serial = false;
    // --report-time: the pretty form adds each test's wall time to its line.
    bool report_time = false;
};

// What both console forms print alike: the running line, the long-running
// warning, the closing sections, the summary and, with repetitions, the tally
// of the failed runs. Each result line names its run's repetition, if any.
class ConsoleReport : public RunListener {
public:
    ConsoleReport(ConsoleSink& console, ReportStyle style) : console_(console), style_(style) {}

    void run_started(const RunStart& start) override;
    void test_running_long(const TestStart& test, std::chrono::seconds running_for) override;
    void run_finished(const RunSummary& summary) override;
    // Each running test's result reads "interrupted"; then the closing
    // sections of the finished tests, a summary that says the run was
    // interrupted and, with repetitions, the tally of the finished runs.
    void run_interrupted(const RunInterruption& interruption) override;

protected:
    // The result lines of the tests still running.
    virtual std::string interrupted_lines(const std::vector<TestStart>& running) const = 0;

    ConsoleSink& console_;
    const ReportStyle style_;
    std::size_t planned_ = 0;  // test runs: the selected tests once per repetition
};

// One line per test.
class PrettyReport final : public ConsoleReport {
public:
    using ConsoleReport::ConsoleReport;

    void test_started(const TestStart& start) override;
    void test_finished(const FinishedTest& finished) override;

private:
    std::string interrupted_lines(const std::vector<TestStart>& running) const override;
};

// One character per passed or ignored test, a line per failed test, and a
// progress marker after every 87 characters.
class TerseReport final : public ConsoleReport {
public:
    static constexpr std::size_t kLineWidth = 87;

    using ConsoleReport::ConsoleReport;

    void test_finished(const FinishedTest& finished) override;

private:
    std::string interrupted_lines(const std::vector<TestStart>& running) const override;
    std::string progress_marker() const;

    std::size_t finished_ = 0;
    std::size_t on_line_ = 0;  // result characters on the current line
};

// The two forms of the report on the console.
enum class ConsoleForm { pretty, terse };

std::unique_ptr<ConsoleReport> make_console_report(ConsoleForm form, ConsoleSink& console,
                                                   ReportStyle style);

}  // namespace harness
