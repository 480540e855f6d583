#include "harness/report/console_text.hpp"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "base/utf8.hpp"
#include "harness/text/time_text.hpp"

namespace harness {
namespace {

std::string_view ansi_code(Color color) {
    switch (color) {
        case Color::green: return "\x1b[32m";
        case Color::red: return "\x1b[31m";
        case Color::yellow: return "\x1b[33m";
    }
    return "";
}

std::string section(std::string_view title, const std::vector<const FinishedTest*>& tests) {
    const std::string title_line = "\n" + std::string(title) + ":\n";
    std::string outputs;
    for (const FinishedTest* test : tests) {
        const std::optional<KeptFolder>& kept = test->outcome.kept;
        if (test->outcome.captured.empty() && !kept) {
            continue;
        }
        outputs += "---- " + std::string(test->test->name) + " stdout ----\n";
        outputs += base::decode_utf8_lossy(test->outcome.captured);
        if (kept) {
            outputs += kept_line(*kept);
        }
        outputs += "\n";
    }
    std::string text = title_line;
    if (!outputs.empty()) {
        text += "\n" + outputs;
    }
    text += title_line;

    std::vector<std::string_view> names;
    names.reserve(tests.size());
    for (const FinishedTest* test : tests) {
        names.push_back(test->test->name);
    }
    std::sort(names.begin(), names.end());
    for (const std::string_view name : names) {
        text += "    " + std::string(name) + "\n";
    }
    return text;
}

std::vector<const FinishedTest*> with_status(const RunSummary& summary, TestStatus status) {
    std::vector<const FinishedTest*> tests;
    for (const FinishedTest& test : summary.finished) {
        if (test.outcome.status == status) {
            tests.push_back(&test);
        }
    }
    return tests;
}

std::string summary_counts(std::size_t passed, std::size_t failed, const RunSummary& summary) {
    const double seconds = std::chrono::duration<double>(summary.elapsed).count();
    char elapsed[64];
    std::snprintf(elapsed, sizeof elapsed, "%.2f", seconds);
    const std::size_t ignored = summary.count(TestStatus::ignored) + summary.not_run.size();
    return ". " + std::to_string(passed) + " passed; " + std::to_string(failed) + " failed; " +
           std::to_string(ignored) + " ignored; 0 measured; " +
           std::to_string(summary.filtered_out) + " filtered out; finished in " + elapsed + "s\n\n";
}

}  // namespace

std::string kept_line(const KeptFolder& kept) {
    std::string line = kept.path.empty() ? "not kept: " + kept.error : "kept: " + kept.path;
    if (!kept.path.empty() && !kept.error.empty()) {
        line += " (incomplete: " + kept.error + ")";
    }
    // One line, whatever the path or the error hold.
    for (char& c : line) {
        if (c == '\n' || c == '\r') {
            c = ' ';
        }
    }
    return base::decode_utf8_lossy(line) + "\n";
}

std::string paint(std::string_view text, Color color, bool on) {
    if (!on) {
        return std::string(text);
    }
    return std::string(ansi_code(color)) + std::string(text) + "\x1b[0m";
}

std::string result_word(const TestOutcome& outcome, bool color) {
    switch (outcome.status) {
        case TestStatus::passed: return paint(status_word(outcome.status), Color::green, color);
        case TestStatus::failed: return paint("FAILED", Color::red, color);
        case TestStatus::ignored:
            if (outcome.ignore_reason.empty()) {
                return paint(status_word(outcome.status), Color::yellow, color);
            }
            return paint(std::string(status_word(outcome.status)) + ", " +
                             std::string(outcome.ignore_reason),
                         Color::yellow, color);
    }
    return {};
}

std::string running_line(std::size_t selected) { return running_line(selected, std::nullopt); }

std::string running_line(std::size_t selected, std::optional<std::uint64_t> shuffle_seed) {
    const std::string seed =
        shuffle_seed ? " (shuffle seed: " + std::to_string(*shuffle_seed) + ")" : "";
    return "\nrunning " + std::to_string(selected) + (selected == 1 ? " test" : " tests") + seed +
           "\n";
}

std::string time_note(RunClock::duration elapsed) {
    return " <" + three_decimal_seconds(elapsed) + "s>";
}

std::string long_running_line(std::string_view name, std::chrono::seconds running_for) {
    return "test " + std::string(name) + " has been running for over " +
           std::to_string(running_for.count()) + " seconds\n";
}

std::string closing_sections(const RunSummary& summary, bool show_output) {
    std::string text;
    if (show_output) {
        text += section("successes", with_status(summary, TestStatus::passed));
    }
    const auto failures = with_status(summary, TestStatus::failed);
    if (!failures.empty()) {
        text += section("failures", failures);
    }
    return text;
}

std::string summary_text(const RunSummary& summary, bool color) {
    const std::size_t failed = summary.count(TestStatus::failed);
    return "\ntest result: " +
           (failed == 0 ? paint("ok", Color::green, color) : paint("FAILED", Color::red, color)) +
           summary_counts(summary.count(TestStatus::passed), failed, summary);
}

std::string interrupted_summary_text(const RunSummary& so_far, std::size_t running) {
    return "\ntest result: interrupted" + summary_counts(so_far.count(TestStatus::passed),
                                                         so_far.count(TestStatus::failed) + running,
                                                         so_far);
}

}  // namespace harness
