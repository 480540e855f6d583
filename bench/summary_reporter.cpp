/*
 * Passes benchmark results on to a wrapped reporter while collecting per-iteration times and ratio
 * counters, keyed by family name and argument string. Failed runs go to a separate error list and
 * add no time. Once the runs have been reported, compare looks up both families of each
 * comparison, pairs entries with equal arguments and formats the ratios as text. Medians from
 * repeated runs take precedence over the means gathered along the way.
 */
#include "bench/summary_reporter.hpp"

#include <algorithm>
#include <cstdio>

namespace bench {
namespace {

// The adjusted time is per iteration in the run's own unit; dividing by that unit's multiplier per
// second gives seconds, so 2.5 ms becomes 2.5 / 1000 = 0.0025. Families registered with different
// units can then be compared.
double real_seconds(const benchmark::BenchmarkReporter::Run& run) {
    return run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
}

double cpu_seconds(const benchmark::BenchmarkReporter::Run& run) {
    return run.GetAdjustedCPUTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
}

// Output longer than 31 characters is cut short, but snprintf still terminates it.
std::string format_number(const char* format, double value) {
    char text[32];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

}  // namespace

void SummaryReporter::Timing::add(Measure measure, double value) {
    sum[measure] += value;
    ++counted[measure];
}

// A reported median wins over the mean: repetitions of 10, 12 and 20 ms give 12, not 14. The
// result is empty when no run carried this measure, so callers must check it before use.
std::optional<double> SummaryReporter::Timing::estimate(Measure measure) const {
    if (median[measure]) {
        return median[measure];
    }
    if (counted[measure] > 0) {
        return sum[measure] / counted[measure];
    }
    return std::nullopt;
}

// Tests the same condition as estimate, so the text names the figure that estimate returned.
std::string SummaryReporter::Timing::basis(Measure measure) const {
    return median[measure] ? "median of " + std::to_string(repetitions)
                           : "mean of " + std::to_string(counted[measure]);
}

SummaryReporter::SummaryReporter(std::unique_ptr<benchmark::BenchmarkReporter> shown)
    : shown_(std::move(shown)) {}

bool SummaryReporter::ReportContext(const Context& context) {
    return shown_->ReportContext(context);
}

void SummaryReporter::ReportRuns(const std::vector<Run>& runs) {
    shown_->ReportRuns(runs);
    for (const Run& run : runs) {
        if (run.error_occurred) {
            errors_.push_back(run.benchmark_name() + ": " + run.error_message);
            continue;
        }
        // Complexity fits and their RMS error are not times of an iteration, so they must not
        // enter the sums.
        if (run.report_big_o || run.report_rms) {
            continue;
        }
        // This creates the entry even for an aggregate that stores nothing below, such as a
        // standard deviation, so an entry can exist without any estimate.
        Timing& timing = timing_of(run.run_name.function_name, run.run_name.args);
        const auto ratio = run.counters.find("ratio");
        if (run.run_type == Run::RT_Iteration) {
            timing.add(real, real_seconds(run));
            timing.add(cpu, cpu_seconds(run));
            if (ratio != run.counters.end()) {
                timing.add(ratio_counter, ratio->second.value);
            }
        } else if (run.aggregate_name == "median" &&
                   run.aggregate_unit == benchmark::StatisticUnit::kTime) {
            // The median aggregate holds the median of each counter too.
            timing.median[real] = real_seconds(run);
            timing.median[cpu] = cpu_seconds(run);
            if (ratio != run.counters.end()) {
                timing.median[ratio_counter] = ratio->second.value;
            }
            timing.repetitions = static_cast<int>(run.repetitions);
        }
    }
}

void SummaryReporter::Finalize() { shown_->Finalize(); }

// Finds or creates the entry by linear search, which keeps the arguments in arrival order. Adding
// an entry can move the family's vector, so a returned reference is good only until the next call;
// ReportRuns fetches a new one for each run.
SummaryReporter::Timing& SummaryReporter::timing_of(const std::string& family,
                                                    const std::string& args) {
    ArgumentTimings& timings = timings_[family];
    for (auto& [known_args, timing] : timings) {
        if (known_args == args) {
            return timing;
        }
    }
    return timings.emplace_back(args, Timing{}).second;
}

std::vector<std::string> SummaryReporter::compare(
    const std::vector<Comparison>& comparisons) const {
    std::vector<std::string> lines;
    // Judges the unrounded ratio: with a target of 1.2, a ratio of 1.204 prints as 1.20 and still
    // counts as missed.
    auto verdict = [](const Comparison& comparison, double ratio) -> std::string {
        if (!comparison.target) {
            return "";
        }
        return "; target " + format_number("%.2f", *comparison.target) + ": " +
               (ratio <= *comparison.target ? "met" : "MISSED");
    };
    auto with_args = [](const std::string& family, const std::string& args) {
        return args.empty() ? family : family + "/" + args;
    };
    for (const Comparison& comparison : comparisons) {
        auto subject = timings_.find(comparison.subject);
        auto baseline = timings_.find(comparison.baseline);
        if (subject != timings_.end() && baseline != timings_.end()) {
            for (const auto& [args, subject_timing] : subject->second) {
                auto same_args = [&](const auto& entry) { return entry.first == args; };
                auto paired =
                    std::find_if(baseline->second.begin(), baseline->second.end(), same_args);
                // Arguments that only the subject ran with yield no line.
                if (paired == baseline->second.end()) {
                    continue;
                }
                const std::optional<double> subject_time = subject_timing.estimate(real);
                const std::optional<double> baseline_time = paired->second.estimate(real);
                // Guards the division below as well as missing estimates.
                if (!subject_time || !baseline_time || *baseline_time <= 0) {
                    continue;
                }
                const double ratio = *subject_time / *baseline_time;
                std::string line = "ratio " + with_args(comparison.subject, args) + " : " +
                                   with_args(comparison.baseline, args) + " = " +
                                   format_number("%.2f", ratio);
                // The CPU time of this process shows what the subject adds
                // itself, and a loaded machine disturbs it less.
                const std::optional<double> subject_cpu = subject_timing.estimate(cpu);
                const std::optional<double> baseline_cpu = paired->second.estimate(cpu);
                // CPU time is optional: without a usable baseline figure the line is still
                // printed, just without this part.
                if (subject_cpu && baseline_cpu && *baseline_cpu > 0) {
                    line += ", CPU time " + format_number("%.2f", *subject_cpu / *baseline_cpu);
                }
                lines.push_back(line + " (" + subject_timing.basis(real) + " : " +
                                paired->second.basis(real) + verdict(comparison, ratio) + ")");
            }
        }
        // Looked up separately from the two families above, so this line can appear even when one
        // of them did not run.
        auto alternating = timings_.find(comparison.alternating);
        if (alternating == timings_.end()) {
            continue;
        }
        for (const auto& [args, timing] : alternating->second) {
            // The ratio was worked out inside each run, so this is the median or mean of those
            // ratios, not a quotient of times taken here.
            if (const std::optional<double> ratio = timing.estimate(ratio_counter)) {
                lines.push_back(
                    "ratio " + with_args(comparison.alternating, args) +
                    " (subject : baseline, calls taking turns) = " + format_number("%.2f", *ratio) +
                    " (" + timing.basis(ratio_counter) + verdict(comparison, *ratio) + ")");
            }
        }
    }
    return lines;
}

}  // namespace bench
