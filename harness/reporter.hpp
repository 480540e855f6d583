// The console report of a test run, in its two forms. Reporters write through
// the console sink, on the coordinating thread only.
#pragma once

#include <cstddef>
#include <memory>

#include "harness/console_sink.hpp"
#include "harness/options.hpp"
#include "harness/outcome.hpp"

namespace harness {

struct ReportStyle {
    bool color = false;
    bool show_output = false;
    // One test at a time: the pretty form prints "test NAME ... " as each test
    // starts, and the result when it ends.
    bool serial = false;
};

// What both report forms print alike: the running line, the long-running
// warning, the closing sections and the summary.
class Reporter : public RunEvents {
public:
    Reporter(ConsoleSink& console, ReportStyle style) : console_(console), style_(style) {}

    void run_started(std::size_t selected);
    void test_running_long(const TestDesc& test, std::chrono::seconds running_for) override;
    void run_finished(const RunSummary& summary);

protected:
    ConsoleSink& console_;
    const ReportStyle style_;
    std::size_t selected_ = 0;
};

// One line per test.
class PrettyReporter final : public Reporter {
public:
    using Reporter::Reporter;

    void test_started(const TestDesc& test) override;
    void test_finished(const FinishedTest& finished) override;
};

// One character per passed or ignored test, a line per failed test, and a
// progress marker after every 87 characters.
class TerseReporter final : public Reporter {
public:
    static constexpr std::size_t kLineWidth = 87;

    using Reporter::Reporter;

    void test_started(const TestDesc&) override {}
    void test_finished(const FinishedTest& finished) override;

private:
    std::string progress_marker() const;

    std::size_t finished_ = 0;
    std::size_t on_line_ = 0;  // result characters on the current line
};

std::unique_ptr<Reporter> make_reporter(ReportFormat format, ConsoleSink& console,
                                        ReportStyle style);

}  // namespace harness
