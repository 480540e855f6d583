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
#include "harness/extra_reports.hpp"
#include "harness/lifecycle/engine_files.hpp"
#include "harness/lifecycle/process_start.hpp"
#include "harness/refusal.hpp"
#include "harness/report/listing.hpp"
#include "harness/report/report_form.hpp"
#include "harness/run_session.hpp"
#include "harness/select/selection.hpp"
#include "harness/select/shard.hpp"

namespace harness {
namespace {

// The options as the engine's variables complete them.
Options with_engine_settings(Options options, const EngineSettings& engine) {
    options.keep_failed = engine.keep_failed;
    return options;
}

// The selection narrowed by the engine's filter.
Selection engine_selection(const Selection& selection, const EngineSettings& engine,
                           const Options& options) {
    return engine.test_only ? narrowed_to(selection, *engine.test_only, options.exact) : selection;
}

// Each status file says to its engine that this program shards.
base::Result<base::Done> touch_status_files(const EngineSettings& engine) {
    for (const std::string& file : engine.status_files) {
        if (auto touched = touch_file(file, "the shard status file '" + file + "'"); !touched) {
            return touched;
        }
    }
    return base::Done{};
}

}  // namespace

int run(std::span<const std::string> args, std::span<const TestDesc> registry, Console& console,
        const CoordinatorConfig& config, const RunHost& host) {
    ConsoleSink sink(console.out(), console.err());

    const std::string program = args.empty() ? "..." : args.front();
    const auto unstable_allowed =
        unstable_allowed_by(console.environment(std::string(kUnstableVariable)));
    if (!unstable_allowed) {
        return refuse(sink, unstable_allowed.error());
    }
    const auto parsed =
        parse_options(args.empty() ? args : args.subspan(1), unstable_allowed.value());
    if (!parsed) {
        return refuse(sink, parsed.error());
    }
    const Options& given = parsed.value();
    // Test output that is not captured must not run into a document on
    // standard output.
    const OutputRouting routing(sink, machine_read(given.format));

    if (given.help) {
        if (!sink.write(ConsoleStream::out,
                        help_text(program, given.unstable_options, host.tool_path))) {
            return output_failed(sink, *sink.out_failure());
        }
        return 0;
    }
    const auto engine = read_engine_settings(given, console);
    if (!engine) {
        return refuse(sink, engine.error());
    }
    const Options options = with_engine_settings(given, engine.value());
    const Selection filtered =
        engine_selection(select_tests(registry, options), engine.value(), options);
    std::optional<Shard> shard;
    if (engine.value().shard) {
        shard = deal_shard(filtered, options.repeat, *engine.value().shard);
    }
    const Selection& selection = shard ? shard->selection : filtered;
    if (options.list) {
        if (const auto touched = touch_status_files(engine.value()); !touched) {
            return refuse(sink, touched.error());
        }
        if (!sink.write(ConsoleStream::out, listing_text(selection.tests, options.format))) {
            return output_failed(sink, *sink.out_failure());
        }
        return 0;
    }

    const auto settings = resolve_run_settings(options, console);
    if (!settings) {
        return refuse(sink, settings.error());
    }
    if (const std::string warning = tool_path_warning(host.tool_path, console); !warning.empty()) {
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
    if (const auto touched = touch_status_files(engine.value()); !touched) {
        return refuse(sink, touched.error());
    }
    auto reports = OpenedReports::open(options, destinations, selection.tests, sink);
    if (!reports) {
        return refuse(sink, reports.error());
    }
    RunSession session(options, selection, shard ? &*shard : nullptr, settings.value(), sink,
                       reports.value()->extras(premature_exit ? &*premature_exit : nullptr), config,
                       host);
    return session.run();
}

int run(std::span<const std::string> args, std::span<const TestDesc> registry,
        std::string_view tool_path) {
    prepare_process();
    SystemConsole console;
    return run(args, registry, console, {}, {.own_process = true, .tool_path = tool_path});
}

}  // namespace harness
