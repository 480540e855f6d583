#include "bench/summary_reporter.hpp"

#include <algorithm>
#include <charconv>
#include <cstdio>

namespace bench {
namespace {

double seconds_per_iteration(const benchmark::BenchmarkReporter::Run& run) {
    return run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
}

std::string format_number(const char* format, double value) {
    char text[32];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// The size a run was given: its whole argument text, if that is a number.
std::optional<double> size_of(const std::string& args) {
    long long size = 0;
    const auto [end, failure] = std::from_chars(args.data(), args.data() + args.size(), size);
    if (failure != std::errc() || end != args.data() + args.size() || size <= 0) {
        return std::nullopt;
    }
    return static_cast<double>(size);
}

}  // namespace

std::optional<double> SummaryReporter::Timing::estimate() const {
    if (median) {
        return median;
    }
    if (runs > 0) {
        return sum_of_means / runs;
    }
    return std::nullopt;
}

std::string SummaryReporter::Timing::basis() const {
    return median ? "median of " + std::to_string(repetitions) : "mean of " + std::to_string(runs);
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
        if (run.report_big_o || run.report_rms) {
            continue;
        }
        Timing& timing = timing_of(run.run_name.function_name, run.run_name.args);
        if (run.run_type == Run::RT_Iteration) {
            timing.sum_of_means += seconds_per_iteration(run);
            ++timing.runs;
        } else if (run.aggregate_name == "median" &&
                   run.aggregate_unit == benchmark::StatisticUnit::kTime) {
            timing.median = seconds_per_iteration(run);
            timing.repetitions = static_cast<int>(run.repetitions);
        }
    }
}

void SummaryReporter::Finalize() { shown_->Finalize(); }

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
    for (const Comparison& comparison : comparisons) {
        auto subject = timings_.find(comparison.subject);
        auto baseline = timings_.find(comparison.baseline);
        if (subject == timings_.end() || baseline == timings_.end()) {
            continue;
        }
        for (const auto& [args, subject_timing] : subject->second) {
            auto same_args = [&](const auto& entry) { return entry.first == args; };
            auto paired = std::find_if(baseline->second.begin(), baseline->second.end(), same_args);
            if (paired == baseline->second.end()) {
                continue;
            }
            const std::optional<double> subject_time = subject_timing.estimate();
            const std::optional<double> baseline_time = paired->second.estimate();
            if (!subject_time || !baseline_time || *baseline_time <= 0) {
                continue;
            }
            const double ratio = *subject_time / *baseline_time;
            const std::string suffix = args.empty() ? "" : "/" + args;
            std::string line = "ratio " + comparison.subject + suffix + " : " +
                               comparison.baseline + suffix + " = " + format_number("%.2f", ratio) +
                               " (" + subject_timing.basis() + " : " + paired->second.basis();
            if (comparison.target) {
                line += "; target " + format_number("%.2f", *comparison.target) + ": " +
                        (ratio <= *comparison.target ? "met" : "MISSED");
            }
            lines.push_back(line + ")");
        }
    }
    return lines;
}

std::vector<std::string> SummaryReporter::growth(const std::vector<std::string>& families) const {
    std::vector<std::string> lines;
    for (const std::string& family : families) {
        auto found = timings_.find(family);
        if (found == timings_.end()) {
            continue;
        }
        // (size, seconds per unit of size), smallest size first
        std::vector<std::pair<double, double>> per_unit;
        for (const auto& [args, timing] : found->second) {
            const std::optional<double> size = size_of(args);
            const std::optional<double> seconds = timing.estimate();
            if (size && seconds) {
                per_unit.emplace_back(*size, *seconds / *size);
            }
        }
        if (per_unit.size() < 2) {
            continue;
        }
        std::sort(per_unit.begin(), per_unit.end());
        std::string line = "growth " + family + ": ns per unit of size";
        for (const auto& [size, seconds] : per_unit) {
            line += " " + format_number("%.3g", seconds * 1e9) + " at " +
                    format_number("%.0f", size) + ",";
        }
        const double size_ratio = per_unit.back().first / per_unit.front().first;
        const double cost_ratio = per_unit.back().second / per_unit.front().second;
        line += " largest : smallest = " + format_number("%.2f", cost_ratio) +
                " (linear: about 1; quadratic: " + format_number("%.0f", size_ratio) + ")";
        lines.push_back(line);
    }
    return lines;
}

}  // namespace bench
