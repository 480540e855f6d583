#include "harness/report/json_report.hpp"

#include "harness/report/console_text.hpp"
#include "harness/text/json_text.hpp"
#include "harness/text/text_cap.hpp"

namespace harness {
namespace {

// `"name":value` with a comma before it.
std::string member(std::string_view name, const std::string& json_value) {
    return ",\"" + std::string(name) + "\":" + json_value;
}

std::string text_member(std::string_view name, std::string_view bytes) {
    return member(name, json_string(cap_text(bytes)));
}

std::string number_member(std::string_view name, std::size_t value) {
    return member(name, std::to_string(value));
}

std::string time_member(RunClock::duration elapsed) {
    return member("exec_time", seconds_text(elapsed));
}

// With --repeat every test line names its run's repetition.
std::string test_line(std::string_view event, const TestRun& run) {
    std::string line = R"({"type":"test","event":")" + std::string(event) + "\"" +
                       text_member("name", run.test->name);
    if (run.repetition) {
        line += number_member("repetition", *run.repetition);
    }
    return line;
}

std::string_view result_event(TestStatus status) {
    switch (status) {
        case TestStatus::passed: return "ok";
        case TestStatus::failed: return "failed";
        case TestStatus::ignored: return "ignored";
    }
    return "failed";
}

}  // namespace

void JsonReport::write_line(const std::string& object) {
    console_.write(ConsoleStream::out, object + "}\n");
}

void JsonReport::run_started(const RunStart& start) {
    std::string line = R"({"type":"suite","event":"started")" +
                       member("format_version", std::to_string(kJsonFormatVersion)) +
                       number_member("test_count", start.selected.size()) +
                       number_member("filtered_out", start.filtered_out) +
                       number_member("concurrency", start.concurrency);
    if (start.shuffle_seed) {
        line += member("shuffle_seed", std::to_string(*start.shuffle_seed));
    }
    if (start.repetitions) {
        line += number_member("repetitions", *start.repetitions);
    }
    write_line(line);
}

void JsonReport::test_started(const TestStart& start) {
    write_line(test_line("started", start.run()));
}

void JsonReport::test_finished(const FinishedTest& finished) {
    const TestOutcome& outcome = finished.outcome;
    std::string line =
        test_line(result_event(outcome.status), finished.run()) + time_member(finished.elapsed());
    if (outcome.status == TestStatus::ignored && !outcome.ignore_reason.empty()) {
        line += text_member("reason", outcome.ignore_reason);
    }
    if (outcome.status == TestStatus::failed) {
        if (outcome.failure) {
            line += text_member("message", outcome.failure->headline());
            const std::string& location = outcome.failure->location;
            line += text_member("failure", location.empty()
                                               ? outcome.failure->message
                                               : location + "\n" + outcome.failure->message);
        }
        line += text_member("stdout", outcome.captured);
    }
    write_line(line);
}

void JsonReport::write_not_run(const RunSummary& summary) {
    for (const TestRun& run : summary.not_run) {
        write_line(test_line("not_run", run));
    }
}

void JsonReport::write_suite_end(std::string_view event, const RunSummary& summary,
                                 std::size_t running) {
    write_line(R"({"type":"suite","event":")" + std::string(event) + "\"" +
               number_member("passed", summary.count(TestStatus::passed)) +
               number_member("failed", summary.count(TestStatus::failed)) +
               number_member("ignored", summary.count(TestStatus::ignored)) +
               number_member("not_run", summary.not_run.size()) +
               number_member("interrupted", running) +
               number_member("filtered_out", summary.filtered_out) + time_member(summary.elapsed));
}

void JsonReport::run_finished(const RunSummary& summary) {
    write_not_run(summary);
    write_suite_end(summary.count(TestStatus::failed) == 0 ? "ok" : "failed", summary, 0);
}

void JsonReport::run_interrupted(const RunInterruption& interruption) {
    for (const TestStart& start : interruption.running) {
        write_line(test_line("interrupted", start.run()) + time_member(interruption.at - start.at));
    }
    write_not_run(interruption.so_far);
    write_suite_end("interrupted", interruption.so_far, interruption.running.size());
}

}  // namespace harness
