/*
 * Turns a command line, the engine's environment variables and a test registry into one run and
 * its exit status. Options are parsed first, then completed by the engine's settings; the
 * selection is filtered, narrowed and dealt into a shard in that order. Help and listing return
 * early, and a real run goes on to check its destinations, open its outputs and hand them to a
 * RunSession. The outputs are locals of run() that the session borrows, so their order of
 * declaration matters. Failures before the session end in refuse(), or in output_failed() when
 * standard output cannot be written.
 */
#include "harness/entry.hpp"

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/io.hpp"
#include "harness/cli/engine_environment.hpp"
#include "harness/cli/help.hpp"
#include "harness/cli/option_parser.hpp"
#include "harness/cli/run_settings.hpp"
#include "harness/cli/tool_path.hpp"
#include "harness/console/capture.hpp"
#include "harness/console/console_sink.hpp"
#include "harness/destinations.hpp"
#include "harness/keep/failure_keeper.hpp"
#include "harness/lifecycle/engine_files.hpp"
#include "harness/lifecycle/process_start.hpp"
#include "harness/refusal.hpp"
#include "harness/report/github_annotations.hpp"
#include "harness/report/listing.hpp"
#include "harness/report/log_report.hpp"
#include "harness/report/report_file.hpp"
#include "harness/report/report_form.hpp"
#include "harness/run/run_watch.hpp"
#include "harness/run_session.hpp"
#include "harness/select/selection.hpp"
#include "harness/select/shard.hpp"
#include "harness/timeline/timeline_report.hpp"

namespace harness {
namespace {

// The options as the engine's variables complete them.
Options with_engine_settings(Options options, const EngineSettings& engine) {
    // The engine's value replaces the option's outright, even when it is empty;
    // read_engine_settings is given the parsed options and so has the last word.
    options.keep_failed = engine.keep_failed;
    return options;
}

// The selection narrowed by the engine's filter.
Selection engine_selection(const Selection& selection, const EngineSettings& engine,
                           const Options& options) {
    // The engine's filter can take tests away from the command line's selection but not add any,
    // and --exact governs it too.
    return engine.test_only ? narrowed_to(selection, *engine.test_only, options.exact) : selection;
}

// Each status file says to its engine that this program shards.
base::Result<base::Done> touch_status_files(const EngineSettings& engine) {
    // Stops at the first file that cannot be touched; those before it stay touched.
    for (const std::string& file : engine.status_files) {
        if (auto touched = touch_file(file, "the shard status file '" + file + "'"); !touched) {
            return touched;
        }
    }
    return base::Done{};
}

}  // namespace

int run(std::span<const std::string> args, std::span<const TestDesc> registry, Console& console,
        const CoordinatorConfig& config) {
    // Comes first because every refusal below is written through it.
    ConsoleSink sink(console.out(), console.err());

    // The program path may be absent; the placeholder then stands in for it in the help text.
    const std::string program = args.empty() ? "..." : args.front();
    // Settled before parsing, since the parser needs to know whether unstable options may be
    // switched on.
    const auto unstable_allowed =
        unstable_allowed_by(console.environment(std::string(kUnstableVariable)));
    if (!unstable_allowed) {
        return refuse(sink, unstable_allowed.error());
    }
    // An empty span has no first element to drop, and subspan(1) on it would be undefined, so it
    // is passed as it is.
    const auto parsed =
        parse_options(args.empty() ? args : args.subspan(1), unstable_allowed.value());
    if (!parsed) {
        return refuse(sink, parsed.error());
    }
    // Refers into `parsed`, which lives until run() returns.
    const Options& given = parsed.value();
    // Test output that is not captured must not run into a document on
    // standard output.
    const OutputRouting routing(sink, machine_read(given.format));

    // Answered before the engine's variables are read, so a bad value there cannot keep the user
    // from the help.
    if (given.help) {
        if (!sink.write(ConsoleStream::out,
                        help_text(program, given.unstable_options, config.tool_path))) {
            // A failed write leaves its cause in the sink, which is why out_failure() can be
            // dereferenced here.
            return output_failed(sink, *sink.out_failure());
        }
        return 0;
    }
    const auto engine = read_engine_settings(given, console);
    if (!engine) {
        return refuse(sink, engine.error());
    }
    const Options options = with_engine_settings(given, engine.value());
    // Both filters are applied before the shard is dealt, so that shards divide the tests that are
    // really wanted.
    const Selection filtered =
        engine_selection(select_tests(registry, options), engine.value(), options);
    std::optional<Shard> shard;
    if (engine.value().shard) {
        // The repeat count goes in because a shard holds runs, not tests: 4 tests repeated 3 times
        // are 12 runs to deal out.
        shard = deal_shard(filtered, options.repeat, *engine.value().shard);
    }
    // Binds to one of two locals that both outlive the session; everything below must use this and
    // not `filtered`, or it would see other shards' tests.
    const Selection& selection = shard ? shard->selection : filtered;
    // A listing tells the engine that sharding is supported, as a run does, but returns before any
    // destination is checked or opened.
    if (options.list) {
        if (const auto touched = touch_status_files(engine.value()); !touched) {
            return refuse(sink, touched.error());
        }
        if (!sink.write(ConsoleStream::out, listing_text(selection.tests, options.format))) {
            return output_failed(sink, *sink.out_failure());
        }
        return 0;
    }

    // Resolved after the listing has returned, so settings that only a run needs cannot refuse a
    // list.
    const auto settings = resolve_run_settings(options, console);
    if (!settings) {
        return refuse(sink, settings.error());
    }
    if (const std::string warning = tool_path_warning(config.tool_path, console);
        !warning.empty()) {
        // A warning does not stop the run, and the result of writing it is ignored.
        sink.write(ConsoleStream::err, warning);
    }

    if (options.logfile) {
        sink.write(ConsoleStream::err, "warning: `--logfile` is deprecated\n");
    }
    // Every check that can refuse the run comes before anything is made,
    // opened for writing or emptied: a refused run changes no file.
    const Destinations destinations = destinations_of(options, console);
    if (const auto usable = check_destinations(options, destinations, selection.tests); !usable) {
        return refuse(sink, usable.error());
    }
    // Made before any test; removed on every return from here on, when the
    // program ends by its own decision.
    std::optional<PrematureExitFile> premature_exit;
    if (const auto& path = engine.value().premature_exit_file) {
        auto made = PrematureExitFile::make(
            *path, std::string(kPrematureExitFileVariable) + " '" + *path + "'");
        if (!made) {
            return refuse(sink, made.error());
        }
        premature_exit.emplace(std::move(made).value());
    }
    // In a real run this waits until the destinations have passed their check, so that a run
    // refused there leaves the status files alone.
    if (const auto touched = touch_status_files(engine.value()); !touched) {
        return refuse(sink, touched.error());
    }
    std::unique_ptr<TimelineReport> timeline;
    if (options.timeline) {
        // Writes nothing until the run ends.
        auto opened = TimelineReport::open(*options.timeline);
        if (!opened) {
            return refuse(sink, opened.error());
        }
        timeline = std::move(opened).value();
    }
    std::shared_ptr<FailureKeeper> keeper;
    if (options.keep_failed) {
        // Opened with the same selection that check_destinations was given.
        auto opened = FailureKeeper::open(*options.keep_failed, selection.tests);
        if (!opened) {
            return refuse(sink, opened.error());
        }
        keeper = std::move(opened).value();
    }
    // The keeper and the timeline, each when on, hear the tool runs and the
    // pauses through one watch.
    std::optional<RunWatch> watch;
    if (keeper || timeline) {
        // The keeper and the timeline's recorder each listen to both kinds of event, so each goes
        // into both lists.
        std::vector<process::ToolRunObserver*> runs;
        std::vector<PauseObserver*> pauses;
        if (keeper) {
            runs.push_back(keeper.get());
            pauses.push_back(keeper.get());
        }
        if (timeline) {
            runs.push_back(&timeline->recorder());
            pauses.push_back(&timeline->recorder());
        }
        // The watch holds plain pointers. Keeper and timeline are declared before it, so they are
        // destroyed after it and outlive what points to them.
        watch.emplace(std::move(runs), std::move(pauses));
        if (const auto installed = watch->install(); !installed) {
            // Without a keeper the timeline is what this run cannot record.
            return refuse(sink,
                          keeper ? installed.error()
                                 : base::Error("cannot record a timeline to '" + *options.timeline +
                                               "': another timeline is being recorded in "
                                               "this program"));
        }
    }
    std::optional<LogReport> log;
    if (options.logfile) {
        auto opened = LogReport::open(*options.logfile);
        if (!opened) {
            return refuse(sink, opened.error());
        }
        log.emplace(std::move(opened).value());
    }
    // The report files and the annotations make nothing until the run ends.
    std::vector<std::unique_ptr<ReportFile>> report_files;
    for (const ReportDestination& destination : destinations.reports) {
        report_files.push_back(std::make_unique<ReportFile>(destination));
    }
    std::optional<GithubAnnotations> annotations;
    if (options.github_annotations) {
        annotations.emplace(sink, destinations.step_summary);
    }
    // Absent outputs are passed as null. Apart from the shared keeper these are borrowed pointers,
    // valid because the locals live until session.run() has returned.
    ExtraReports extras{log ? &*log : nullptr, timeline.get(), keeper,
                        premature_exit ? &*premature_exit : nullptr};
    for (const auto& file : report_files) {
        // Points at the ReportFile itself, not at the vector's element, so the vector's own
        // storage does not matter.
        extras.files.push_back(file.get());
    }
    extras.annotations = annotations ? &*annotations : nullptr;
    // The selection is already the shard's own; the shard is passed besides, null when the run is
    // not sharded.
    RunSession session(options, selection, shard ? &*shard : nullptr, settings.value(), sink,
                       std::move(extras), config);
    return session.run();
}

int run(std::span<const std::string> args, std::span<const TestDesc> registry,
        std::string_view tool_path) {
    prepare_process();
    SystemConsole console;
    CoordinatorConfig config;
    // Set in this overload alone: a caller that brings its own console decides through its config
    // whether the run owns the process.
    config.own_process = true;
    config.tool_path = tool_path;
    return run(args, registry, console, config);
}

}  // namespace harness
