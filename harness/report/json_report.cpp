/*
 * Turns each event of a run into JSON objects and writes every object at once as a line of its own
 * on standard output, holding none back for the end. Small builders make the common opening
 * fields, and the listener methods add what their event knows, leaving out optional fields that
 * have no value. The start of the run must be heard first, because it records whether retries are
 * on and the closing suite line depends on that. Both endings write the tests that never ran
 * before that closing line, so the suite's end is the last line.
 */
#include "harness/report/json_report.hpp"

#include "harness/text/json_writer.hpp"
#include "harness/text/text_cap.hpp"
#include "harness/text/time_text.hpp"

namespace harness {
namespace {

// With --repeat every test line names its run's repetition.
JsonObject test_event(std::string_view event, const TestRun& run) {
    // The type and event are added first so that test lines open alike; the name is capped, as are
    // the other long texts in the report.
    JsonObject line = JsonObject()
                          .text("type", "test")
                          .text("event", event)
                          .text("name", cap_text(run.test->name));
    if (run.repetition) {
        line.number("repetition", *run.repetition);
    }
    return line;
}

JsonObject suite_event(std::string_view event) {
    return JsonObject().text("type", "suite").text("event", event);
}

// Added raw because the text is already a formatted number: 1.5 seconds goes out as 1.500,
// unquoted and with its zeros. Returns the object it was given, so a call can be passed straight
// to write_line.
JsonObject& add_time(JsonObject& object, RunClock::duration elapsed) {
    return object.raw("exec_time", three_decimal_seconds(elapsed));
}

// A failed attempt's message, failure text, captured output and kept folder.
void add_failure(JsonObject& line, const TestOutcome& outcome) {
    // Without a failure report both fields are left out, whereas stdout is written even when it is
    // empty.
    if (outcome.failure) {
        line.text("message", cap_text(outcome.failure->headline()));
        line.text("failure", cap_text(outcome.failure->located_message()));
    }
    line.text("stdout", cap_text(outcome.captured));
    if (outcome.kept && !outcome.kept->path.empty()) {
        line.text("kept", outcome.kept->path);
    }
}

}  // namespace

void JsonReport::write_line(const JsonObject& object) {
    // The object and its line feed go out in a single write, so a line is never handed over in two
    // pieces.
    console_.write(ConsoleStream::out, object.str() + "\n");
}

void JsonReport::run_started(const RunStart& start) {
    JsonObject line = suite_event("started");
    line.number("format_version", kJsonFormatVersion)
        .number("test_count", start.selected.size())
        .number("filtered_out", start.filtered_out)
        .number("concurrency", start.concurrency);
    if (start.shuffle_seed) {
        line.number("shuffle_seed", *start.shuffle_seed);
    }
    if (start.repetitions) {
        line.number("repetitions", *start.repetitions);
    }
    if (start.retries) {
        line.number("retries", *start.retries);
    }
    if (start.shard) {
        line.object(
            "shard",
            JsonObject().number("index", start.shard->index).number("count", start.shard->count));
    }
    // Remembers that the option was given, not its value, so a limit of 0 would still make the
    // suite's end carry its flaky count.
    retries_ = start.retries.has_value();
    write_line(line);
}

void JsonReport::test_started(const TestStart& start) {
    write_line(test_event("started", start.run()));
}

void JsonReport::test_finished(const FinishedTest& finished) {
    // With --retries, a line for each failed attempt before the last.
    for (const FailedAttempt& attempt : finished.failed_attempts) {
        JsonObject line = test_event("attempt_failed", finished.run());
        line.number("attempt", attempt.number);
        add_time(line, attempt.elapsed());
        add_failure(line, attempt.outcome);
        write_line(line);
    }
    const TestOutcome& outcome = finished.outcome;
    // The status word serves as the event name, so a finished test's line says ok, failed or
    // ignored in place of a generic word.
    JsonObject line = test_event(status_word(outcome.status), finished.run());
    if (finished.attempt_limit && finished.lane) {
        line.number("attempt", finished.attempt());
    }
    if (finished.flaky()) {
        line.flag("flaky", true);
    }
    add_time(line, finished.elapsed());
    if (outcome.status == TestStatus::ignored && !outcome.ignore_reason.empty()) {
        line.text("reason", cap_text(outcome.ignore_reason));
    }
    // The captured output goes out only for a failed test. One that passed after failing has its
    // output in the attempt lines above, not here.
    if (outcome.status == TestStatus::failed) {
        add_failure(line, outcome);
    }
    if (!outcome.left_running.empty()) {
        // The array is joined by hand: each entry but the first is preceded by a comma, so two
        // processes give [{...},{...}]. It is then added raw, since a text field would quote it.
        std::string list;
        for (const LeftProcess& left : outcome.left_running) {
            JsonObject entry;
            entry.number("pid", left.pid).text("command", cap_text(left.command));
            if (!left.tool_run.empty()) {
                entry.text("tool_run", cap_text(left.tool_run));
            }
            entry.flag("held_output", left.held_output);
            list += (list.empty() ? "" : ",") + entry.str();
        }
        line.raw("left_running", "[" + list + "]");
    }
    write_line(line);
}

void JsonReport::write_not_run(const RunSummary& summary) {
    for (const TestRun& run : summary.not_run) {
        write_line(test_event("not_run", run));
    }
}

// The number of running tests is passed in because it comes from the interruption, not from the
// summary; a run that ended by itself passes 0.
void JsonReport::write_suite_end(std::string_view event, const RunSummary& summary,
                                 std::size_t running) {
    JsonObject line = suite_event(event);
    line.number("passed", summary.count(TestStatus::passed))
        .number("failed", summary.count(TestStatus::failed))
        .number("ignored", summary.count(TestStatus::ignored))
        .number("not_run", summary.not_run.size())
        .number("interrupted", running)
        .number("filtered_out", summary.filtered_out);
    if (retries_) {
        line.number("flaky", summary.flaky());
    }
    write_line(add_time(line, summary.elapsed));
}

void JsonReport::run_finished(const RunSummary& summary) {
    write_not_run(summary);
    // Asks the summary whether the run failed and does not look at the failed count: a flaky test
    // can fail the run while "failed" is 0.
    write_suite_end(summary.run_failed() ? "failed" : "ok", summary, 0);
}

void JsonReport::run_interrupted(const RunInterruption& interruption) {
    // A test still running has had its started line but gets no finished one, so this line closes
    // it, with the time from its start to the interruption.
    for (const TestStart& start : interruption.running) {
        JsonObject line = test_event("interrupted", start.run());
        write_line(add_time(line, interruption.at - start.at));
    }
    write_not_run(interruption.so_far);
    write_suite_end("interrupted", interruption.so_far, interruption.running.size());
}

}  // namespace harness
