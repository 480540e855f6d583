#include "harness/run.hpp"

#include <memory>
#include <optional>
#include <vector>

#include "harness/capture.hpp"
#include "harness/console_sink.hpp"
#include "harness/help.hpp"
#include "harness/listing.hpp"
#include "harness/option_parser.hpp"
#include "harness/reporter.hpp"
#include "harness/result_log.hpp"
#include "harness/run_settings.hpp"
#include "harness/runner.hpp"
#include "harness/selection.hpp"

namespace harness {
namespace {

using Clock = std::chrono::steady_clock;

// Passes each event to the reporter and, when there is one, to the log file.
class ReportAndLog final : public RunEvents {
public:
    ReportAndLog(Reporter& reporter, ResultLog* log) : reporter_(reporter), log_(log) {}

    void test_started(const TestDesc& test) override { reporter_.test_started(test); }
    void test_finished(const FinishedTest& finished) override {
        reporter_.test_finished(finished);
        if (log_ != nullptr) log_->record(finished);
    }
    void test_running_long(const TestDesc& test, std::chrono::seconds running_for) override {
        reporter_.test_running_long(test, running_for);
    }

private:
    Reporter& reporter_;
    ResultLog* log_;
};

int refuse(ConsoleSink& sink, const std::string& message) {
    sink.write(ConsoleStream::err, "error: " + message + "\n");
    return kFailureStatus;
}

int run_selected(const Options& options, const Selection& selection, const RunSettings& settings,
                 ConsoleSink& sink, ResultLog* log, const RunTuning& tuning) {
    std::vector<PlannedTest> plan;
    plan.reserve(selection.tests.size());
    for (const TestDesc* test : selection.tests)
        plan.push_back({test, reported_as_ignored(*test, options)});

    const ReportStyle style{settings.color, options.show_output, settings.concurrency == 1};
    const std::unique_ptr<Reporter> reporter = make_reporter(options.format, sink, style);
    ReportAndLog events(*reporter, log);
    const RunnerConfig config{settings.concurrency, settings.capture, tuning.long_running_after};

    const auto start = Clock::now();
    reporter->run_started(plan.size());
    RunSummary summary;
    summary.finished = run_tests(plan, config, sink, events);
    summary.filtered_out = selection.filtered_out;
    summary.elapsed = Clock::now() - start;
    reporter->run_finished(summary);

    if (log != nullptr) {
        if (const auto error = log->close()) return refuse(sink, *error);
    }
    return summary.count(TestStatus::failed) == 0 ? 0 : kFailureStatus;
}

}  // namespace

int run(std::span<const std::string> args, std::span<const TestDesc> registry, Console& console,
        const RunTuning& tuning) {
    ConsoleSink sink(console.out(), console.err());
    const OutputRouting routing(sink);

    const std::string program = args.empty() ? "..." : args.front();
    const auto parsed = parse_options(args.empty() ? args : args.subspan(1));
    if (const auto* error = std::get_if<OptionError>(&parsed)) return refuse(sink, error->message);
    const auto& options = std::get<Options>(parsed);

    if (options.help) {
        sink.write(ConsoleStream::out, help_text(program));
        return 0;
    }
    const Selection selection = select_tests(registry, options);
    if (options.list) {
        sink.write(ConsoleStream::out, listing_text(selection.tests, options.format));
        return 0;
    }

    const auto resolved = resolve_run_settings(options, console);
    if (const auto* error = std::get_if<SettingsError>(&resolved))
        return refuse(sink, error->message);

    std::optional<ResultLog> log;
    if (options.logfile) {
        sink.write(ConsoleStream::err, "warning: `--logfile` is deprecated\n");
        auto opened = ResultLog::open(*options.logfile);
        if (const auto* error = std::get_if<std::string>(&opened)) return refuse(sink, *error);
        log.emplace(std::get<ResultLog>(std::move(opened)));
    }
    return run_selected(options, selection, std::get<RunSettings>(resolved), sink,
                        log ? &*log : nullptr, tuning);
}

int run(std::span<const std::string> args, std::span<const TestDesc> registry) {
    SystemConsole console;
    return run(args, registry, console);
}

}  // namespace harness
