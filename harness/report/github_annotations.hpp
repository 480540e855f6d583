// --annotations github: what a GitHub Actions job shows of a run besides its
// log. When the run ends (or is interrupted), after the console's report:
//
//   ::error file=tests/native_rook.cpp,line=412,title=native_deliver::message
//
// on standard output for each failed test run, in registry order (the file
// and line of the check that failed, or of the test's function when the
// failure has no check), at most kMaxErrorAnnotations of them, then one
// ::notice:: line that counts the rest, since a step shows no more errors.
// When GITHUB_STEP_SUMMARY names a file, a Markdown table of the run (test,
// result, time) is appended to it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "harness/console/console_sink.hpp"
#include "harness/core/run_listener.hpp"

namespace harness {

inline constexpr std::size_t kMaxErrorAnnotations = 10;

class GithubAnnotations final : public RunListener {
public:
    // Why the step summary could not be appended to, found without making or
    // changing anything.
    static base::Result<base::Done> check_step_summary(const std::string& path);

    // `step_summary`: the file GITHUB_STEP_SUMMARY names, if any.
    GithubAnnotations(ConsoleSink& console, std::optional<std::string> step_summary)
        : console_(console), step_summary_(std::move(step_summary)) {}

    void run_started(const RunStart& start) override;
    void run_finished(const RunSummary& summary) override;
    void run_interrupted(const RunInterruption& interruption) override;

    // Done when the step summary, if any, was appended whole.
    base::Result<base::Done> close() const { return summary_written_; }

private:
    void write(const RunSummary& summary, const std::vector<TestStart>& running,
               RunClock::time_point now);

    ConsoleSink& console_;
    const std::optional<std::string> step_summary_;
    std::vector<TestRun> planned_;  // a table row each, in this order
    bool written_ = false;
    base::Result<base::Done> summary_written_ = base::Done{};
};

// The ::error lines (and the ::notice line) for these failed runs, each
// ending in a line feed.
std::string error_annotations(const std::vector<const FinishedTest*>& failed);

// The workflow command for one failed run.
std::string error_annotation(const FinishedTest& failed);

}  // namespace harness
