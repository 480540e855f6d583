// A reporter that shows every run through another reporter and remembers, per
// benchmark, the time of one iteration, so that it can say after the run how a
// benchmark compares with its baseline. It also notes every run that ended
// with an error, so that the program can fail on it. How a time grows with its
// input size is Google Benchmark's own (Complexity()).
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>

namespace bench {

// "How many times the baseline's time does the subject take?" Both are
// family names as registered; runs with the same arguments are paired.
struct Comparison {
    std::string subject;
    std::string baseline;
    // The highest acceptable ratio, if there is one.
    std::optional<double> target;
    // A benchmark that runs both sides in alternation and reports their ratio
    // as its "ratio" counter (see paired.hpp), if there is one.
    std::string alternating = {};
};

class SummaryReporter : public benchmark::BenchmarkReporter {
public:
    explicit SummaryReporter(std::unique_ptr<benchmark::BenchmarkReporter> shown);

    bool ReportContext(const Context& context) override;
    void ReportRuns(const std::vector<Run>& runs) override;
    void Finalize() override;

    // The names of the runs that ended with an error, with the error.
    const std::vector<std::string>& errors() const noexcept { return errors_; }

    // One line per comparison and argument for which both sides ran, e.g.
    // "ratio a/layer : a/bare = 1.04, CPU time 1.10 (median of 5 : median of 5;
    // target 1.20: met)" (the target is for the real-time ratio),
    // and one per argument of the alternating benchmark that ran.
    std::vector<std::string> compare(const std::vector<Comparison>& comparisons) const;

private:
    // What is taken from a run: its wall-clock time, the CPU time of this
    // process, or its "ratio" counter.
    enum Measure { real = 0, cpu = 1, ratio_counter = 2 };
    static constexpr int kMeasures = 3;

    // Per measure, one iteration's worth (times in seconds): the median over
    // repetitions when it was reported, else the mean of the iteration runs
    // that carried the measure.
    struct Timing {
        std::optional<double> median[kMeasures];
        double sum[kMeasures] = {0, 0, 0};
        int counted[kMeasures] = {0, 0, 0};
        int repetitions = 0;

        void add(Measure measure, double value);
        std::optional<double> estimate(Measure measure) const;
        std::string basis(Measure measure) const;
    };
    using ArgumentTimings = std::vector<std::pair<std::string, Timing>>;

    // The timing of a family's run with these arguments ("" when none).
    Timing& timing_of(const std::string& family, const std::string& args);

    std::unique_ptr<benchmark::BenchmarkReporter> shown_;
    std::vector<std::string> errors_;
    // family name -> (arguments, timing), in the order the runs came
    std::map<std::string, ArgumentTimings> timings_;
};

}  // namespace bench
