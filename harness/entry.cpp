#include "harness/entry.hpp"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <system_error>
#include <vector>

#include "base/io.hpp"
#include "harness/cli/help.hpp"
#include "harness/cli/option_parser.hpp"
#include "harness/cli/run_settings.hpp"
#include "harness/console/capture.hpp"
#include "harness/console/console_sink.hpp"
#include "harness/lifecycle/interrupts.hpp"
#include "harness/lifecycle/leftovers.hpp"
#include "harness/lifecycle/process_start.hpp"
#include "harness/report/console_report.hpp"
#include "harness/report/json_report.hpp"
#include "harness/report/junit_report.hpp"
#include "harness/report/listing.hpp"
#include "harness/report/log_report.hpp"
#include "harness/run/coordinator.hpp"
#include "harness/run/run_record.hpp"
#include "harness/run/run_stop.hpp"
#include "harness/select/selection.hpp"
#include "harness/select/shuffle.hpp"
#include "harness/timeline/timeline_report.hpp"

namespace harness {
namespace {

// How long an interrupted run waits for its report to be finished (a
// coordinator stuck on a standard output that nobody reads never finishes it).
constexpr std::chrono::seconds kReportLimit{5};

int refuse(ConsoleSink& sink, const base::Error& error) {
    sink.write(ConsoleStream::err, "error: " + error.message() + "\n");
    return kFailureStatus;
}

int output_failed(ConsoleSink& sink, int error) {
    return refuse(sink, base::Error("cannot write to standard output: " +
                                    std::generic_category().message(error)));
}

// Writes `text` to standard error, when the sink may be held by a thread that
// is stuck writing to standard output.
void write_error_directly(const std::string& text) { (void)base::write_all(STDERR_FILENO, text); }

std::string interrupted_line(int signal, const std::vector<TestStart>& running) {
    std::string line = "error: the run was interrupted by " + interrupt_name(signal);
    if (running.empty()) {
        return line + "; no test was running\n";
    }
    line += "; tests still running: ";
    for (std::size_t i = 0; i < running.size(); ++i) {
        if (i > 0) {
            line += ", ";
        }
        line += running[i].test->name;
    }
    return line + "\n";
}

// Stops telling a run's stop request of failed writes once the run is over.
class OutFailureListenerReset {
public:
    explicit OutFailureListenerReset(ConsoleSink& sink) : sink_(sink) {}
    ~OutFailureListenerReset() { sink_.on_out_failure(nullptr); }
    OutFailureListenerReset(const OutFailureListenerReset&) = delete;
    OutFailureListenerReset& operator=(const OutFailureListenerReset&) = delete;

private:
    ConsoleSink& sink_;
};

// A run cut short ends the program here: tests it left running may still use
// what exit handlers would tear down.
[[noreturn]] void end_program(int status) {
    std::fflush(nullptr);
    std::_Exit(status);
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
    for (const TestDesc* test : selection.tests) {
        plan.push_back({test, reported_as_ignored(*test, options)});
    }
    if (!shuffle_seed) {
        return plan;
    }
    std::vector<PlannedTest> shuffled;
    shuffled.reserve(plan.size());
    for (const std::size_t position : shuffled_order(plan.size(), *shuffle_seed)) {
        shuffled.push_back(plan[position]);
    }
    return shuffled;
}

int run_selected(const Options& options, const Selection& selection, const RunSettings& settings,
                 ConsoleSink& sink, ResultLog* log, TimelineReport* timeline,
                 CoordinatorConfig config) {
    config.concurrency = settings.concurrency;
    config.capture = settings.capture;
    config.fail_fast = options.fail_fast;
    std::optional<std::uint64_t> shuffle_seed;
    if (options.shuffle) {
        shuffle_seed = options.shuffle_seed.value_or(seed_from_clock());
    }
    const std::vector<PlannedTest> plan = plan_of(options, selection, shuffle_seed);

    // The record comes first, so that it is up to date when the others hear
    // an event. It and the stop request are shared with the interrupt's
    // thread, which may outlive this function by a moment.
    const auto record = std::make_shared<RunRecord>();
    const std::unique_ptr<RunListener> report = make_report(options, settings, sink);
    Listeners listeners;
    listeners.add(*record);
    listeners.add(*report);
    if (log != nullptr) {
        listeners.add(*log);
    }
    if (timeline != nullptr) {
        listeners.add(*timeline);
    }

    const auto stop = std::make_shared<RunStop>();
    sink.on_out_failure([stop](int error) {
        stop->request({StopReason::Kind::broken_output, error});
    });
    const OutFailureListenerReset reset_listener{sink};
    config.stop = stop.get();
    // Interrupts are taken from before the first test starts: every thread of
    // the run inherits the blocked signals.
    std::unique_ptr<InterruptWatch> interrupts;
    if (config.own_process) {
        auto watch = InterruptWatch::start([stop, record, grace = config.end_grace](int signal) {
            stop->request({StopReason::Kind::interrupt, signal});
            std::string text = abandon_leftovers(grace);
            stop->wait_reported(RunClock::now() + kReportLimit);
            text += interrupted_line(signal, record->interruption(RunClock::now()).running);
            write_error_directly(text);
            die_by(signal);
        });
        if (!watch) {
            return refuse(sink, watch.error());
        }
        interrupts = std::move(watch).value();
    }

    listeners.run_started(RunStart{selection.tests, selection.filtered_out, settings.concurrency,
                                   shuffle_seed, RunClock::now(),
                                   std::chrono::system_clock::now()});
    (void)run_tests(plan, config, sink, listeners);

    if (const std::optional<StopReason> reason = stop->reason()) {
        // Every report form turns this into a complete report of the tests so far.
        listeners.run_interrupted(record->interruption(RunClock::now()));
        if (log != nullptr) {
            (void)log->close();
        }
        if (reason->kind == StopReason::Kind::interrupt) {
            // The interrupt's own thread ends the program, once it has ended
            // the tools and removed the sandboxes.
            stop->mark_reported();
            for (;;) {
                ::pause();
            }
        }
        if (config.own_process) {
            sink.write(ConsoleStream::err, abandon_leftovers(config.end_grace));
        }
        output_failed(sink, reason->code);
        if (config.own_process) {
            end_program(kFailureStatus);
        }
        return kFailureStatus;
    }

    const RunSummary summary = record->take_summary(RunClock::now());
    listeners.run_finished(summary);
    if (config.own_process) {
        const std::string left = end_leftovers(config.end_grace);
        if (!left.empty()) {
            sink.write(ConsoleStream::err, left);
        }
    }
    // From here an interrupt finds the report complete.
    stop->mark_reported();

    if (log != nullptr) {
        if (const auto closed = log->close(); !closed) {
            return refuse(sink, closed.error());
        }
    }
    if (timeline != nullptr) {
        if (const auto closed = timeline->close(); !closed) {
            return refuse(sink, closed.error());
        }
    }
    if (const std::optional<int> error = sink.out_failure()) {
        return output_failed(sink, *error);
    }
    return summary.count(TestStatus::failed) == 0 ? 0 : kFailureStatus;
}

}  // namespace

int run(std::span<const std::string> args, std::span<const TestDesc> registry, Console& console,
        const CoordinatorConfig& config) {
    ConsoleSink sink(console.out(), console.err());

    const std::string program = args.empty() ? "..." : args.front();
    const bool unstable_allowed = console.environment(std::string(kUnstableVariable)) == "1";
    const auto parsed = parse_options(args.empty() ? args : args.subspan(1), unstable_allowed);
    if (!parsed) {
        return refuse(sink, parsed.error());
    }
    const Options& options = parsed.value();
    // Test output that is not captured must not run into a document on
    // standard output.
    const OutputRouting routing(sink, machine_read(options.format));

    if (options.help) {
        if (!sink.write(ConsoleStream::out, help_text(program, options.unstable_options))) {
            return output_failed(sink, *sink.out_failure());
        }
        return 0;
    }
    const Selection selection = select_tests(registry, options);
    if (options.list) {
        if (!sink.write(ConsoleStream::out, listing_text(selection.tests, options.format))) {
            return output_failed(sink, *sink.out_failure());
        }
        return 0;
    }

    const auto settings = resolve_run_settings(options, console);
    if (!settings) {
        return refuse(sink, settings.error());
    }

    std::optional<ResultLog> log;
    if (options.logfile) {
        sink.write(ConsoleStream::err, "warning: `--logfile` is deprecated\n");
        auto opened = ResultLog::open(*options.logfile);
        if (!opened) {
            return refuse(sink, opened.error());
        }
        log.emplace(std::move(opened).value());
    }
    std::unique_ptr<TimelineReport> timeline;
    if (options.timeline) {
        auto opened = TimelineReport::open(*options.timeline);
        if (!opened) {
            return refuse(sink, opened.error());
        }
        timeline = std::move(opened).value();
    }
    return run_selected(options, selection, settings.value(), sink, log ? &*log : nullptr,
                        timeline.get(), config);
}

int run(std::span<const std::string> args, std::span<const TestDesc> registry) {
    prepare_process();
    SystemConsole console;
    CoordinatorConfig config;
    config.own_process = true;
    return run(args, registry, console, config);
}

}  // namespace harness
