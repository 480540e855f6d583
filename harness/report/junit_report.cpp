/*
 * Builds a JUnit XML document for the whole run and writes it to standard output once, when the
 * run ends or is interrupted. The start of the run only stores the planned runs and settings, so
 * it must be heard before either ending. The document is made in two walks over the planned runs:
 * the first counts the outcomes, because the counts stand in the opening tags, and the second
 * writes a test case for each run. Both endings share this path and differ in the running tests,
 * the time and the reason given for tests that never ran.
 */
#include "harness/report/junit_report.hpp"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <ctime>
#include <filesystem>

#include "harness/report/console_text.hpp"
#include "harness/report/junit_attempts.hpp"
#include "harness/text/text_cap.hpp"
#include "harness/text/time_text.hpp"
#include "harness/text/xml_text.hpp"
#include "harness/text/xml_writer.hpp"

namespace harness {
namespace {

// Names the outer element, the single suite in it and the class of every test case.
constexpr std::string_view kSuiteName = "native_rook";

// A run adds to `tests` and to at most one of the others, so those that passed are what remains.
// Errors are interrupted runs; skipped covers both ignored tests and those never started.
struct Counts {
    std::size_t tests = 0;
    std::size_t failures = 0;
    std::size_t errors = 0;
    std::size_t skipped = 0;

    XmlElement& add_to(XmlElement& element) const {
        return element.set("tests", std::to_string(tests))
            .set("failures", std::to_string(failures))
            .set("errors", std::to_string(errors))
            .set("skipped", std::to_string(skipped));
    }
};

// The message attribute is left out when there is no reason, so no empty one is written.
void write_skipped(XmlDocument& xml, std::string_view reason) {
    XmlElement skipped("skipped");
    if (!reason.empty()) {
        skipped.set("message", cap_text(reason));
    }
    xml.empty(skipped);
}

void write_failure(XmlDocument& xml, const TestOutcome& outcome) {
    // A failed test without a report still needs this element: without it the case would read as
    // passed and disagree with the failure count.
    if (!outcome.failure) {
        xml.empty(XmlElement("failure").set("message", "failed"));
        return;
    }
    const FailureReport& failure = *outcome.failure;
    xml.with(
        XmlElement("failure").set("message", cap_text(failure.headline())).set("type", "failure"),
        xml_cdata(cap_text(failure.located_message())));
}

// "[[ATTACHMENT|/abs/kept/test/replay.sh]]": the absolute path, since a CI
// page resolves it from wherever it runs.
std::string attachment_line(const KeptFolder& kept) {
    std::error_code error;
    // The overload with an error code does not throw; if the path cannot be made absolute, it is
    // used as it was given.
    std::filesystem::path folder = std::filesystem::absolute(kept.path, error);
    if (error) {
        folder = kept.path;
    }
    // Normalising works on the text alone and does not touch the disk: /work/./kept/a becomes
    // /work/kept/a.
    return "[[ATTACHMENT|" + (folder.lexically_normal() / "replay.sh").string() + "]]\n";
}

// The content of a finished test's <testcase>.
void write_finished(XmlDocument& xml, const FinishedTest& finished) {
    const TestOutcome& outcome = finished.outcome;
    switch (outcome.status) {
        // A passed test adds nothing here, and its case may stay without content if the steps
        // below have nothing to write either.
        case TestStatus::passed: break;
        case TestStatus::failed: write_failure(xml, outcome); break;
        case TestStatus::ignored: write_skipped(xml, outcome.ignore_reason); break;
    }
    write_earlier_attempts(xml, finished);
    // The captured output, then the kept replay script as an attachment that
    // CI pages link to.
    std::string out_text = cap_text(outcome.captured);
    if (outcome.kept && !outcome.kept->path.empty()) {
        // Output that does not end its last line would otherwise run into the attachment, which
        // has to stand on a line of its own.
        if (!out_text.empty() && !out_text.ends_with('\n')) {
            out_text += '\n';
        }
        out_text += attachment_line(*outcome.kept);
    }
    if (!out_text.empty()) {
        xml.with(XmlElement("system-out"), xml_cdata(out_text));
    }
    // What the test's tool runs left running, then what --keep-failed kept.
    std::string err_text;
    for (const LeftProcess& left : outcome.left_running) {
        // The line feed is added after the cap, so a shortened message still ends its line.
        err_text += cap_text(left.run_text() + " left a process running (" + left.process_text() +
                             "); it was ended") +
                    "\n";
    }
    if (outcome.kept) {
        err_text += kept_line(*outcome.kept) + "\n" + cap_text(outcome.kept->transcript);
    }
    if (!err_text.empty()) {
        xml.with(XmlElement("system-err"), xml_cdata(err_text));
    }
}

XmlElement test_case(const TestDesc& test, std::string_view name, RunClock::duration time) {
    XmlElement element("testcase");
    element.set("classname", kSuiteName)
        .set("name", cap_text(name))
        .set("time", three_decimal_seconds(time));
    // Where the test's function is, for the pages that link a case to its source.
    if (!test.span.file.empty() && test.span.start_line > 0) {
        // File and line are written together or not at all, and only for a named file with a line
        // above 0.
        element.set("file", test.span.file).set("line", std::to_string(test.span.start_line));
    }
    return element;
}

}  // namespace

std::string local_hostname() {
    // The buffer is zero-filled and the call is told of one byte less, so the last byte stays zero
    // and the name is terminated even if the system cuts it short.
    char name[HOST_NAME_MAX + 1] = {};
    // A failed call and an empty name are treated alike, so the hostname attribute always has a
    // value.
    if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') {
        return "localhost";
    }
    return name;
}

// Formats the moment in UTC to the whole second, with no zone suffix, for example
// 2001-02-03T04:05:06.
std::string junit_timestamp(std::chrono::system_clock::time_point moment) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(moment);
    std::tm utc{};
    // Fails when the year does not fit the calendar structure; the epoch then stands in, so the
    // attribute keeps its format.
    if (::gmtime_r(&seconds, &utc) == nullptr) {
        return "1970-01-01T00:00:00";
    }
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
    return text;
}

// Keeps what the document needs from the start of the run, such as the planned runs and the wall
// clock for the timestamp. Nothing is written yet.
void JunitReport::run_started(const RunStart& start) {
    planned_ = start.planned();
    repetitions_ = start.repetitions;
    shard_ = start.shard;
    shuffle_seed_ = start.shuffle_seed;
    wall_clock_ = start.wall_clock;
}

void JunitReport::run_finished(const RunSummary& summary) {
    console_.write(ConsoleStream::out,
                   document(summary, {}, RunClock::time_point{},
                            "not run: a test failed and --fail-fast stopped the run"));
}

void JunitReport::run_interrupted(const RunInterruption& interruption) {
    console_.write(ConsoleStream::out,
                   document(interruption.so_far, interruption.running, interruption.at,
                            "not run: the run was interrupted"));
}

std::string JunitReport::document(const RunSummary& summary, const std::vector<TestStart>& running,
                                  RunClock::time_point now, std::string_view not_run_reason) const {
    // The counts head the document, so they are taken before a case is written.
    Counts counts;
    // The callback gets a finished record, a running start or neither, and neither means that the
    // run never started. The cases are later written from the same walk with the same arguments,
    // so the counts and the elements agree.
    for_each_planned_run(planned_, summary, running,
                         [&](const TestRun&, const FinishedTest* done, const TestStart* on) {
                             ++counts.tests;
                             if (done != nullptr) {
                                 const TestStatus status = done->outcome.status;
                                 counts.failures += status == TestStatus::failed ? 1 : 0;
                                 counts.skipped += status == TestStatus::ignored ? 1 : 0;
                             } else if (on != nullptr) {
                                 ++counts.errors;
                             } else {
                                 ++counts.skipped;
                             }
                         });

    // Holds only the settings this run was given; if there are none, the properties element is
    // left out. The names are views of string literals, so they stay valid.
    std::vector<std::pair<std::string_view, std::string>> properties;
    if (shuffle_seed_) {
        properties.emplace_back("shuffle_seed", std::to_string(*shuffle_seed_));
    }
    if (repetitions_) {
        properties.emplace_back("repetitions", std::to_string(*repetitions_));
    }
    if (shard_) {
        properties.emplace_back(
            "shard", std::to_string(shard_->index) + "/" + std::to_string(shard_->count));
    }

    const std::string time = three_decimal_seconds(summary.elapsed);
    // There is just one suite, so both elements carry the same counts and time; only the suite has
    // the timestamp and hostname.
    XmlElement suites("testsuites");
    counts.add_to(suites.set("name", kSuiteName)).set("time", time);
    XmlElement suite("testsuite");
    counts.add_to(suite.set("name", kSuiteName))
        .set("time", time)
        .set("timestamp", junit_timestamp(wall_clock_))
        .set("hostname", cap_text(hostname_));

    XmlDocument xml;
    {
        // These scopes close their elements in reverse order at the end of the block. The block
        // must end before the text is taken, or the closing tags would be missing.
        const XmlScope suites_scope = xml.open(suites);
        const XmlScope suite_scope = xml.open(suite);
        if (!properties.empty()) {
            // Has an inner scope of its own, so the properties are closed before the first test
            // case and do not enclose it.
            const XmlScope properties_scope = xml.open(XmlElement("properties"));
            for (const auto& [name, value] : properties) {
                xml.empty(XmlElement("property").set("name", name).set("value", value));
            }
        }
        const auto write_case = [&](const TestRun& run, const FinishedTest* done,
                                    const TestStart* on) {
            // The name includes the repetition, so the runs of a repeated test can be told apart.
            const std::string name = run_name(run.test->name, run.repetition);
            if (done != nullptr) {
                // A test that passed without output has no content, so this case may end up empty;
                // the two other kinds always receive a child element.
                const XmlScope test_scope =
                    xml.open_or_empty(test_case(*run.test, name, done->elapsed()));
                write_finished(xml, *done);
            } else if (on != nullptr) {
                // The time is what the test had used when it was interrupted: started at 1 s and
                // cut off at 3 s, it shows 2.000.
                const XmlScope test_scope = xml.open(test_case(*run.test, name, now - on->at));
                xml.empty(
                    XmlElement("error").set("message", "interrupted").set("type", "interrupted"));
            } else {
                // A run that never started has no time of its own, so it is written as zero with
                // the reason as its skipped message.
                const XmlScope test_scope =
                    xml.open(test_case(*run.test, name, RunClock::duration{}));
                write_skipped(xml, not_run_reason);
            }
        };
        for_each_planned_run(planned_, summary, running, write_case);
    }
    // Moves from the document to take its text, so `xml` must not be used after this.
    return std::move(xml).text();
}

}  // namespace harness
