#include "harness/run_session.hpp"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>

#include "base/io.hpp"
#include "harness/lifecycle/leftovers.hpp"
#include "harness/refusal.hpp"
#include "harness/report/flaky_text.hpp"
#include "harness/report/report_form.hpp"
#include "harness/select/shuffle.hpp"

namespace harness {
namespace {

// How long an interrupted run waits for its report to be finished (a
// coordinator stuck on a standard output that nobody reads never finishes it).
constexpr std::chrono::seconds kReportLimit{5};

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
        line += running[i].name();
    }
    return line + "\n";
}

// A run cut short ends the program here: tests it left running may still use
// what exit handlers would tear down.
[[noreturn]] void end_program(int status) {
    std::fflush(nullptr);
    std::_Exit(status);
}

std::optional<std::uint64_t> shuffle_seed_of(const Options& options) {
    if (!options.shuffle) {
        return std::nullopt;
    }
    return options.shuffle_seed.value_or(seed_from_clock());
}

std::vector<PlannedTest> plan_for(const Options& options, const Selection& selection,
                                  const Shard* shard, std::optional<std::uint64_t> shuffle_seed) {
    std::vector<PlannedTest> plan = plan_of(options, selection, shuffle_seed);
    return shard != nullptr && options.repeat ? runs_in_shard(plan, *shard) : plan;
}

std::optional<ShardLabel> label_of(const Shard* shard) {
    if (shard == nullptr) {
        return std::nullopt;
    }
    return ShardLabel{shard->partition.shard, shard->partition.count};
}

std::vector<TestRun> runs_of(const Shard* shard) {
    std::vector<TestRun> runs;
    if (shard != nullptr) {
        for (const PlannedTest& run : shard->runs) {
            runs.push_back({run.test, run.repetition});
        }
    }
    return runs;
}

// The first request decides which tests are interrupted (RunStop); the keeper
// hears of it at once, so that a home going after it is copied first.
void request_stop(RunStop& stop, FailureKeeper* keeper, StopReason reason) {
    stop.request(reason);
    if (keeper != nullptr) {
        keeper->stop_requested();
    }
}

// What a run cut short does before the sandboxes go: keep the tests that the
// stop interrupted, when asked to.
std::function<std::string()> keep_interrupted_of(const std::shared_ptr<FailureKeeper>& keeper,
                                                 const std::shared_ptr<RunStop>& stop,
                                                 std::string what_stopped) {
    if (!keeper) {
        return nullptr;
    }
    return [keeper, stop, what = std::move(what_stopped)] {
        return keeper->keep_interrupted(what, stop->interrupted());
    };
}

CoordinatorConfig with_settings(CoordinatorConfig config, const Options& options,
                                const RunSettings& settings) {
    config.concurrency = settings.concurrency;
    config.capture = settings.capture;
    config.fail_fast = options.fail_fast;
    config.leaks_fail = options.leaks_fail;
    config.retries = options.retries.value_or(0);
    return config;
}

}  // namespace

RunSession::RunSession(const Options& options, const Selection& selection, const Shard* shard,
                       const RunSettings& settings, ConsoleSink& sink, ExtraReports extras,
                       CoordinatorConfig config, RunHost host)
    : options_(options),
      selection_(selection),
      sink_(sink),
      extras_(std::move(extras)),
      config_(with_settings(config, options, settings)),
      host_(host),
      shuffle_seed_(shuffle_seed_of(options)),
      shard_label_(label_of(shard)),
      plan_(plan_for(options, selection, shard, shuffle_seed_)),
      shard_runs_(runs_of(shard)),
      record_(std::make_shared<RunRecord>()),
      report_(make_report(options, settings, sink)),
      stray_warnings_(sink),
      stop_(std::make_shared<RunStop>()) {
    listeners_.add(*record_);
    listeners_.add(*report_);
    listeners_.add(stray_warnings_);
    if (extras_.log != nullptr) {
        listeners_.add(*extras_.log);
    }
    if (extras_.timeline != nullptr) {
        listeners_.add(*extras_.timeline);
    }
    for (ReportFile* file : extras_.files) {
        listeners_.add(*file);
    }
    // Last: its lines follow the whole report on standard output.
    if (extras_.annotations != nullptr) {
        listeners_.add(*extras_.annotations);
    }
    sink_.on_out_failure([stop = stop_, keeper = extras_.keeper](int error) {
        request_stop(*stop, keeper.get(), {StopReason::Kind::broken_output, error});
    });
    config_.stop = stop_.get();
}

// Stops telling the stop request of failed writes once the run is over.
RunSession::~RunSession() { sink_.on_out_failure(nullptr); }

base::Result<base::Done> RunSession::watch_interrupts() {
    if (!host_.own_process) {
        return base::Done{};
    }
    auto watch = InterruptWatch::start([stop = stop_, record = record_, grace = host_.end_grace,
                                        keeper = extras_.keeper](int signal) {
        request_stop(*stop, keeper.get(), {StopReason::Kind::interrupt, signal});
        std::string text = abandon_leftovers(
            grace, keep_interrupted_of(keeper, stop,
                                       "the run was interrupted by " + interrupt_name(signal)));
        stop->wait_reported(RunClock::now() + kReportLimit);
        text += interrupted_line(signal, record->interruption(RunClock::now()).running);
        // Straight to the descriptor: the sink may be held by a thread that
        // is stuck writing to standard output.
        (void)base::write_all(STDERR_FILENO, text);
        die_by(signal);
    });
    if (!watch) {
        return watch.error();
    }
    interrupts_ = std::move(watch).value();
    return base::Done{};
}

int RunSession::run() {
    if (const auto watched = watch_interrupts(); !watched) {
        return refuse(sink_, watched.error());
    }
    listeners_.run_started(RunStart{
        selection_.tests, selection_.filtered_out, lanes_for(config_.concurrency, plan_),
        shuffle_seed_, RunClock::now(), std::chrono::system_clock::now(), options_.repeat,
        options_.retries, options_.flaky_result == FlakyResult::fail, shard_label_, shard_runs_});
    (void)run_tests(plan_, config_, sink_, listeners_);
    if (const std::optional<StopReason> reason = stop_->reason()) {
        return end_cut_short(*reason);
    }
    return end_finished();
}

int RunSession::end_cut_short(const StopReason& reason) {
    // Every report form turns this into a complete report of the tests so far.
    listeners_.run_interrupted(record_->interruption(RunClock::now()));
    if (extras_.log != nullptr) {
        (void)extras_.log->close();
    }
    if (reason.kind == StopReason::Kind::interrupt) {
        // The interrupt's own thread ends the program, once it has ended the
        // tools and removed the sandboxes.
        stop_->mark_reported();
        for (;;) {
            ::pause();
        }
    }
    if (host_.own_process) {
        sink_.write(
            ConsoleStream::err,
            abandon_leftovers(host_.end_grace,
                              keep_interrupted_of(extras_.keeper, stop_,
                                                  "the run's report could not be written")));
    }
    output_failed(sink_, reason.code);
    if (host_.own_process) {
        if (extras_.premature_exit != nullptr) {
            extras_.premature_exit->remove();
        }
        end_program(kFailureStatus);
    }
    return kFailureStatus;
}

int RunSession::end_finished() {
    const RunSummary summary = record_->take_summary(RunClock::now());
    listeners_.run_finished(summary);
    if (host_.own_process) {
        const std::string left = end_leftovers(host_.end_grace);
        if (!left.empty()) {
            sink_.write(ConsoleStream::err, left);
        }
    }
    // From here an interrupt finds the report complete.
    stop_->mark_reported();

    if (extras_.log != nullptr) {
        if (const auto closed = extras_.log->close(); !closed) {
            return refuse(sink_, closed.error());
        }
    }
    if (extras_.timeline != nullptr) {
        if (const auto closed = extras_.timeline->close(); !closed) {
            return refuse(sink_, closed.error());
        }
    }
    for (const ReportFile* file : extras_.files) {
        if (const auto closed = file->close(); !closed) {
            return refuse(sink_, closed.error());
        }
    }
    if (extras_.annotations != nullptr) {
        if (const auto closed = extras_.annotations->close(); !closed) {
            return refuse(sink_, closed.error());
        }
    }
    if (const std::optional<int> error = sink_.out_failure()) {
        return output_failed(sink_, *error);
    }
    if (!summary.run_failed()) {
        return 0;
    }
    if (summary.count(TestStatus::failed) == 0) {
        // Only the flaky tests fail this run: the last line says so.
        sink_.write(ConsoleStream::err, flaky_failure_line(summary));
    }
    return kFailureStatus;
}

}  // namespace harness
