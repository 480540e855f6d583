/*
 * Turns a command line and a registry of tests into an exit status. Options are parsed, tests
 * selected, settings resolved and the log opened in that order, and the first error is printed and
 * returned before a test starts. Help and listings leave early with 0. A real run builds one plan,
 * then feeds its events to a record, a report and, if asked for, a log; the record's summary
 * decides the status.
 */
#include "harness/run.hpp"

#include <memory>
#include <optional>
#include <vector>

#include "harness/capture.hpp"
#include "harness/console_sink.hpp"
#include "harness/help.hpp"
#include "harness/json_report.hpp"
#include "harness/junit_report.hpp"
#include "harness/listing.hpp"
#include "harness/option_parser.hpp"
#include "harness/reporter.hpp"
#include "harness/result_log.hpp"
#include "harness/run_record.hpp"
#include "harness/run_settings.hpp"
#include "harness/runner.hpp"
#include "harness/selection.hpp"
#include "harness/shuffle.hpp"

namespace harness {
namespace {

using Clock = std::chrono::steady_clock;

// Hands back the failure status, so that a caller can report and leave in one return statement.
int refuse(ConsoleSink& sink, const std::string& message) {
    sink.write(ConsoleStream::err, "error: " + message + "\n");
    return kFailureStatus;
}

bool machine_read(ReportFormat format) {
    return format == ReportFormat::json || format == ReportFormat::junit;
}

std::unique_ptr<RunListener> make_report(const Options& options, const RunSettings& settings,
                                         ConsoleSink& sink) {
    switch (options.format) {
        case ReportFormat::json: return std::make_unique<JsonReport>(sink);
        case ReportFormat::junit: return std::make_unique<JunitReport>(sink, local_hostname());
        case ReportFormat::pretty:
        case ReportFormat::terse: break;
    }
    // The JSON and JUnit forms have returned by now; only the console forms take a style.
    const ReportStyle style{settings.color, options.show_output, settings.concurrency == 1,
                            options.report_time};
    return make_console_report(options.format, sink, style);
}

// The selected tests in the order they start: registry order, or with
// --shuffle the order drawn from the seed.
std::vector<PlannedTest> plan_of(const Options& options, const Selection& selection,
                                 std::optional<std::uint64_t> shuffle_seed) {
    std::vector<PlannedTest> plan;
    plan.reserve(selection.tests.size());
    for (const TestDesc* test : selection.tests)
        plan.push_back({test, reported_as_ignored(*test, options)});
    if (!shuffle_seed) return plan;
    std::vector<PlannedTest> shuffled;
    shuffled.reserve(plan.size());
    // Each number drawn is a position in `plan`: for tests a, b, c the order 2, 0, 1 starts c, a,
    // b. Whole entries are copied, so the ignore flag stays with its test.
    for (const std::size_t position : shuffled_order(plan.size(), *shuffle_seed))
        shuffled.push_back(plan[position]);
    return shuffled;
}

int run_selected(const Options& options, const Selection& selection, const RunSettings& settings,
                 ConsoleSink& sink, ResultLog* log, const RunTuning& tuning) {
    std::optional<std::uint64_t> shuffle_seed;
    // Settled once and used twice: the plan is drawn from this seed and run_started tells the same
    // one, so the seed the listeners hear is the one that gave the order. Without --shuffle it
    // stays empty.
    if (options.shuffle) shuffle_seed = options.shuffle_seed.value_or(seed_from_clock());
    const std::vector<PlannedTest> plan = plan_of(options, selection, shuffle_seed);

    // The record comes first, so that it is up to date when the others hear an event.
    RunRecord record;
    const std::unique_ptr<RunListener> report = make_report(options, settings, sink);
    Listeners listeners;
    listeners.add(record);
    listeners.add(*report);
    if (log != nullptr) listeners.add(*log);

    const RunnerConfig config{settings.concurrency, settings.capture, tuning.long_running_after,
                              options.fail_fast};
    // Must precede run_tests, whose events belong to a started run. The tests told here keep the
    // selection's order even when the plan is shuffled.
    listeners.run_started(RunStart{selection.tests, selection.filtered_out, settings.concurrency,
                                   shuffle_seed, Clock::now(), std::chrono::system_clock::now()});
    (void)run_tests(plan, config, sink, listeners);
    // A run cut short ends instead with
    // listeners.run_interrupted(record.interruption(Clock::now())), which every
    // report form turns into a complete report of the tests so far.
    const RunSummary summary = record.take_summary(Clock::now());
    listeners.run_finished(summary);

    if (log != nullptr) {
        // Closed only after run_finished, which the log hears too. An error here yields the
        // failure status even if every test passed.
        if (const auto error = log->close()) return refuse(sink, *error);
    }
    // Only failed tests count; ignored ones leave the status at 0.
    return summary.count(TestStatus::failed) == 0 ? 0 : kFailureStatus;
}

}  // namespace

int run(std::span<const std::string> args, std::span<const TestDesc> registry, Console& console,
        const RunTuning& tuning) {
    ConsoleSink sink(console.out(), console.err());

    const std::string program = args.empty() ? "..." : args.front();
    const bool unstable_allowed = console.environment(std::string(kUnstableVariable)) == "1";
    // The first argument is the program name and is not parsed: {"prog", "--list"} leaves
    // {"--list"}. An empty span is passed as it is, since subspan(1) on it would be undefined.
    const auto parsed = parse_options(args.empty() ? args : args.subspan(1), unstable_allowed);
    if (const auto* error = std::get_if<OptionError>(&parsed)) return refuse(sink, error->message);
    // Refers into `parsed`, which therefore has to live until the run is over.
    const auto& options = std::get<Options>(parsed);
    // Test output that is not captured must not run into a document on
    // standard output.
    const OutputRouting routing(sink, machine_read(options.format));

    // Answered before the settings are resolved, so a bad setting does not keep help or a listing
    // from being shown. An option error still comes first.
    if (options.help) {
        sink.write(ConsoleStream::out, help_text(program, options.unstable_options));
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

    // Owned by this frame; run_selected only borrows a pointer, null when no log was asked for.
    std::optional<ResultLog> log;
    if (options.logfile) {
        // Goes to standard error, apart from a report on standard output.
        sink.write(ConsoleStream::err, "warning: `--logfile` is deprecated\n");
        auto opened = ResultLog::open(*options.logfile);
        if (const auto* error = std::get_if<std::string>(&opened)) return refuse(sink, *error);
        log.emplace(std::get<ResultLog>(std::move(opened)));
    }
    return run_selected(options, selection, std::get<RunSettings>(resolved), sink,
                        log ? &*log : nullptr, tuning);
}

int run(std::span<const std::string> args, std::span<const TestDesc> registry) {
    // Lives until the whole run has returned, as the sink made from it writes to its streams.
    SystemConsole console;
    return run(args, registry, console);
}

}  // namespace harness
