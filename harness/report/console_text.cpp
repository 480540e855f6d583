/*
 * Builds the console report's text as strings and leaves the writing to its callers. No function
 * here keeps state: each works from the RunStart, RunSummary or outcome it is given. The closing
 * sections pick finished tests by status or flakiness and pass them to section, which renders each
 * attempt through output_block. The normal and the interrupted summary share summary_counts and
 * differ in the verdict and in what counts as failed. The lists of tests passed around are
 * pointers into summary.finished, so the summary must stay alive and unchanged while a text is
 * built.
 */
#include "harness/report/console_text.hpp"

#include <algorithm>
#include <cstdio>
#include <map>
#include <utility>
#include <vector>

#include "base/utf8.hpp"
#include "harness/report/flaky_text.hpp"
#include "harness/text/shell_text.hpp"
#include "harness/text/time_text.hpp"

namespace harness {
namespace {

std::string_view ansi_code(Color color) {
    switch (color) {
        case Color::green: return "\x1b[32m";
        case Color::red: return "\x1b[31m";
        case Color::yellow: return "\x1b[33m";
    }
    // Reached only by a value outside the enumerators; paint would then add just the reset code.
    return "";
}

// One test's block in a section: what one attempt captured, and where it
// was kept.
std::string output_block(const FinishedTest& test, const TestOutcome& outcome,
                         std::size_t attempt) {
    // A test that captured nothing still gets a block when a folder was kept or its keeping
    // failed, because the kept line has no other place. With neither, the empty string lets
    // section see that there is nothing to show.
    if (outcome.captured.empty() && !outcome.kept) {
        return "";
    }
    std::string block =
        "---- " + test.name() + " stdout" + attempt_label(test, attempt) + " ----\n";
    // Captured output is raw bytes and need not be valid UTF-8; a byte such as \xFF comes out as
    // U+FFFD.
    block += base::decode_utf8_lossy(outcome.captured);
    if (outcome.kept) {
        block += kept_line(*outcome.kept);
    }
    // After output that ends in a line feed this one makes an empty line between blocks; after
    // output without one it only ends the line.
    return block + "\n";
}

// Which attempts of a test a section shows.
enum class Shown { last, all, failed_before_last };

// Prints the title twice, first above the captured output in the order of `tests`, then above the
// sorted names. A test without output is missing from the first part but still listed in the
// second. The pointers must not be null.
std::string section(std::string_view title, const std::vector<const FinishedTest*>& tests,
                    Shown shown = Shown::last) {
    const std::string title_line = "\n" + std::string(title) + ":\n";
    std::string outputs;
    for (const FinishedTest* test : tests) {
        // Failed attempts go before the last one, so a retried test's blocks read in the order the
        // attempts ran.
        if (shown != Shown::last) {
            for (const FailedAttempt& attempt : test->failed_attempts) {
                outputs += output_block(*test, attempt.outcome, attempt.number);
            }
        }
        // The flaky section skips the last attempt: it is the one that passed, and the section is
        // there to show what failed before it.
        if (shown != Shown::failed_before_last) {
            outputs += output_block(*test, test->outcome, test->attempt());
        }
    }
    std::string text = title_line;
    // The empty line under the title belongs to the blocks; without any, the two titles follow
    // each other directly.
    if (!outputs.empty()) {
        text += "\n" + outputs;
    }
    text += title_line;

    // Sorts a copy, since `tests` is the caller's list in finishing order.
    std::vector<const FinishedTest*> by_name = tests;
    std::sort(by_name.begin(), by_name.end(), [](const FinishedTest* a, const FinishedTest* b) {
        // The repetition is compared as a number and not as part of the printed name, so
        // repetition 2 comes before 10. A run without a repetition sorts before those that have
        // one.
        return std::pair(a->test->name, a->repetition) < std::pair(b->test->name, b->repetition);
    });
    for (const FinishedTest* test : by_name) {
        text += "    " + test->name() + "\n";
    }
    return text;
}

// The pointers refer to elements of summary.finished and dangle once that vector is changed or
// destroyed. They keep its finishing order.
std::vector<const FinishedTest*> with_status(const RunSummary& summary, TestStatus status) {
    std::vector<const FinishedTest*> tests;
    for (const FinishedTest& test : summary.finished) {
        if (test.outcome.status == status) {
            tests.push_back(&test);
        }
    }
    return tests;
}

// The passed and failed counts are parameters because an interrupted run counts its running tests
// as failed, which the summary alone does not say. "0 measured" is fixed text.
std::string summary_counts(std::size_t passed, std::size_t failed, const RunSummary& summary) {
    const double seconds = std::chrono::duration<double>(summary.elapsed).count();
    char elapsed[64];
    // Rounds to two decimals, so 1.236 seconds reads 1.24. snprintf cuts a longer number at the
    // buffer's size instead of writing past it.
    std::snprintf(elapsed, sizeof elapsed, "%.2f", seconds);
    // Tests that were never started are added here, so they do not drop out of the totals.
    const std::size_t ignored = summary.count(TestStatus::ignored) + summary.not_run.size();
    return ". " + std::to_string(passed) + " passed; " + std::to_string(failed) + " failed; " +
           std::to_string(ignored) + " ignored; 0 measured; " +
           std::to_string(summary.filtered_out) + " filtered out; finished in " + elapsed + "s\n\n";
}

}  // namespace

// An empty path means that nothing was kept and the error says why. A path together with an error
// means the folder exists but is incomplete, and the line then shows both.
std::string kept_line(const KeptFolder& kept) {
    // One line, whatever the path or the error hold, and nothing in it that
    // hides or acts on the terminal: a line feed or an ESC shows as \x0A or
    // \x1B.
    const std::string path = visible_line(kept.path);
    const std::string error = visible_line(kept.error);
    std::string line = kept.path.empty() ? "not kept: " + error : "kept: " + path;
    if (!kept.path.empty() && !kept.error.empty()) {
        line += " (incomplete: " + error + ")";
    }
    return line + "\n";
}

std::string paint(std::string_view text, Color color, bool on) {
    if (!on) {
        return std::string(text);
    }
    // The reset code ends every colour, so painted text must not be painted again: what follows
    // the inner text would lose the outer colour.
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
            // The reason is joined to the word before painting, so both get the colour.
            return paint(std::string(status_word(outcome.status)) + ", " +
                             std::string(outcome.ignore_reason),
                         Color::yellow, color);
    }
    return {};
}

// The shorter overloads fill in the missing arguments and end in the one with four parameters,
// which holds the only wording.
std::string running_line(std::size_t selected) { return running_line(selected, std::nullopt); }

std::string running_line(std::size_t selected, std::optional<std::uint64_t> shuffle_seed) {
    // The 0 never shows, because in_flight is printed only when there are repetitions.
    return running_line(selected, shuffle_seed, std::nullopt, 0);
}

std::string running_line(std::size_t selected, std::optional<std::uint64_t> shuffle_seed,
                         std::optional<std::size_t> repetitions, std::size_t in_flight) {
    // Each optional part brings its own leading space, so leaving one out does not leave a double
    // space.
    const std::string seed =
        shuffle_seed ? " (shuffle seed: " + std::to_string(*shuffle_seed) + ")" : "";
    const std::string times = repetitions
                                  ? " " + std::to_string(*repetitions) +
                                        (*repetitions == 1 ? " time" : " times") + ", at most " +
                                        std::to_string(in_flight) + " at once"
                                  : "";
    return "\nrunning " + std::to_string(selected) + (selected == 1 ? " test" : " tests") + times +
           seed + "\n";
}

std::string shard_running_line(const RunStart& start) {
    const auto counted = [](std::size_t count, std::string_view noun) {
        return std::to_string(count) + " " + std::string(noun) + (count == 1 ? "" : "s");
    };
    const std::string seed =
        start.shuffle_seed ? " (shuffle seed: " + std::to_string(*start.shuffle_seed) + ")" : "";
    const std::string shard = start.shard ? " (shard " + std::to_string(start.shard->index) +
                                                " of " + std::to_string(start.shard->count) + ")"
                                          : "";
    // With repetitions a shard is a set of runs, so the planned runs and the tests they belong to
    // are counted apart, as in "110 runs of 22 tests, at most 8 at once".
    const std::string what = start.repetitions
                                 ? counted(start.planned_runs(), "run") + " of " +
                                       counted(start.selected.size(), "test") + ", at most " +
                                       std::to_string(start.concurrency) + " at once"
                                 : counted(start.selected.size(), "test");
    return "\nrunning " + what + seed + shard + "\n";
}

// The leading space lets the note be appended straight to a result word, as in "ok <0.250s>".
std::string time_note(RunClock::duration elapsed) {
    return " <" + three_decimal_seconds(elapsed) + "s>";
}

std::string long_running_line(std::string_view name, std::chrono::seconds running_for) {
    return "test " + std::string(name) + " has been running for over " +
           std::to_string(running_for.count()) + " seconds\n";
}

std::string closing_sections(const RunSummary& summary, bool show_output) {
    std::string text;
    // This section depends on the option alone: with show_output and no passed test its two titles
    // still appear, while the other sections are left out when empty.
    if (show_output) {
        text += section("successes", with_status(summary, TestStatus::passed));
    }
    const auto failures = with_status(summary, TestStatus::failed);
    if (!failures.empty()) {
        text += section("failures", failures, Shown::all);
    }
    std::vector<const FinishedTest*> flaky;
    for (const FinishedTest& test : summary.finished) {
        if (test.flaky()) {
            flaky.push_back(&test);
        }
    }
    // A flaky test ends as passed, so the failures section does not hold it. Its failed attempts
    // appear here, and its last attempt among the successes when those are shown.
    if (!flaky.empty()) {
        text += section("flaky", flaky, Shown::failed_before_last);
    }
    return text;
}

std::string summary_text(const RunSummary& summary, bool color) {
    const std::size_t failed = summary.count(TestStatus::failed);
    // The verdict comes from run_failed() and not from the failed count, so a run can read FAILED
    // with 0 failed when its flaky tests fail it.
    return "\ntest result: " +
           (summary.run_failed() ? paint("FAILED", Color::red, color)
                                 : paint("ok", Color::green, color)) +
           summary_counts(summary.count(TestStatus::passed), failed, summary);
}

// Groups the finished runs by test name, then writes a line for each test with a failed or flaky
// run. Without repetitions the first loop skips every run and the result is empty. If repetition 1
// is flaky, 2 passes and 3 fails, the line reads "1 of 3 runs failed, 1 flaky", with 3 and 1 as
// the first repetitions.
std::string tally_text(const RunSummary& summary) {
    struct Tally {
        std::size_t runs = 0;
        std::size_t failed = 0;
        std::size_t flaky = 0;
        std::optional<std::size_t> first_failed;
        std::optional<std::size_t> first_flaky;
    };
    // Runs can finish out of repetition order, so the smallest number is kept, not the first one
    // seen: 7 and then 3 gives 3. While `first` is empty, value_or makes the repetition compare
    // with itself.
    const auto earliest = [](std::optional<std::size_t>& first, std::size_t repetition) {
        first = std::min(first.value_or(repetition), repetition);
    };
    // The keys are views of names owned by the tests, which outlive this local map. Its ordering
    // gives the lines their name order.
    std::map<std::string_view, Tally> by_name;
    for (const FinishedTest& finished : summary.finished) {
        // An ignored run did not execute, so it must not raise the "of N runs" total.
        if (!finished.repetition || finished.outcome.status == TestStatus::ignored) {
            continue;
        }
        Tally& tally = by_name[finished.test->name];
        ++tally.runs;
        if (finished.outcome.status == TestStatus::failed) {
            ++tally.failed;
            earliest(tally.first_failed, *finished.repetition);
        } else if (finished.flaky()) {
            ++tally.flaky;
            earliest(tally.first_flaky, *finished.repetition);
        }
    }
    std::string text;
    for (const auto& [name, tally] : by_name) {
        if (tally.failed == 0 && tally.flaky == 0) {
            continue;
        }
        text += std::string(name) + ": " + std::to_string(tally.failed) + " of " +
                std::to_string(tally.runs) + (tally.runs == 1 ? " run" : " runs") + " failed";
        if (tally.flaky == 0) {
            // Tests with neither failed nor flaky runs were skipped above, so with no flaky run
            // there is a failed one and first_failed has a value.
            text += " (first: repetition " + std::to_string(*tally.first_failed) + ")\n";
            continue;
        }
        // With --retries a run that failed and then passed is told apart.
        text += ", " + std::to_string(tally.flaky) + " flaky (";
        // Here first_flaky is set, but first_failed is empty when every failed run passed on a
        // retry.
        if (tally.first_failed) {
            text += "first: repetition " + std::to_string(*tally.first_failed) + ", ";
        }
        text += "first flaky: repetition " + std::to_string(*tally.first_flaky) + ")\n";
    }
    return text.empty() ? text : text + "\n";
}

// Each running test counts as failed: one finished failure and two running tests give "3 failed".
// The verdict is never coloured.
std::string interrupted_summary_text(const RunSummary& so_far, std::size_t running) {
    return "\ntest result: interrupted" + summary_counts(so_far.count(TestStatus::passed),
                                                         so_far.count(TestStatus::failed) + running,
                                                         so_far);
}

}  // namespace harness
