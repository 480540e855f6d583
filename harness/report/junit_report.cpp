#include "harness/report/junit_report.hpp"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <ctime>
#include <map>

#include "harness/report/console_text.hpp"
#include "harness/text/text_cap.hpp"
#include "harness/text/xml_text.hpp"

namespace harness {
namespace {

constexpr std::string_view kSuiteName = "native_rook";

std::string attribute(std::string_view name, std::string_view bytes) {
    return " " + std::string(name) + "=\"" + xml_attribute(cap_text(bytes)) + "\"";
}

std::string number_attribute(std::string_view name, std::size_t value) {
    return attribute(name, std::to_string(value));
}

struct Counts {
    std::size_t tests = 0;
    std::size_t failures = 0;
    std::size_t errors = 0;
    std::size_t skipped = 0;

    std::string attributes() const {
        return number_attribute("tests", tests) + number_attribute("failures", failures) +
               number_attribute("errors", errors) + number_attribute("skipped", skipped);
    }
};

std::string failure_element(const TestOutcome& outcome) {
    if (!outcome.failure) {
        return "      <failure message=\"failed\"/>\n";
    }
    const FailureReport& failure = *outcome.failure;
    const std::string body =
        failure.location.empty() ? failure.message : failure.location + "\n" + failure.message;
    return "      <failure" + attribute("message", failure.headline()) +
           attribute("type", "failure") + ">" + xml_cdata(cap_text(body)) + "</failure>\n";
}

std::string finished_case(const FinishedTest& finished) {
    const TestOutcome& outcome = finished.outcome;
    std::string inner;
    switch (outcome.status) {
        case TestStatus::passed: break;
        case TestStatus::failed: inner += failure_element(outcome); break;
        case TestStatus::ignored:
            inner += outcome.ignore_reason.empty()
                         ? "      <skipped/>\n"
                         : "      <skipped" + attribute("message", outcome.ignore_reason) + "/>\n";
            break;
    }
    if (!outcome.captured.empty()) {
        inner += "      <system-out>" + xml_cdata(cap_text(outcome.captured)) + "</system-out>\n";
    }
    return inner;
}

std::string test_case(std::string_view name, RunClock::duration time, const std::string& inner) {
    std::string element = "    <testcase" + attribute("classname", kSuiteName) +
                          attribute("name", name) + attribute("time", seconds_text(time));
    if (inner.empty()) {
        return element + "/>\n";
    }
    return element + ">\n" + inner + "    </testcase>\n";
}

}  // namespace

std::string local_hostname() {
    char name[HOST_NAME_MAX + 1] = {};
    if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') {
        return "localhost";
    }
    return name;
}

std::string junit_timestamp(std::chrono::system_clock::time_point moment) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(moment);
    std::tm utc{};
    if (::gmtime_r(&seconds, &utc) == nullptr) {
        return "1970-01-01T00:00:00";
    }
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
    return text;
}

void JunitReport::run_started(const RunStart& start) {
    selected_.assign(start.selected.begin(), start.selected.end());
    repetitions_ = start.repetitions;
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
    std::map<TestRun, const FinishedTest*, TestRunLess> finished;
    for (const FinishedTest& test : summary.finished) {
        finished.emplace(test.run(), &test);
    }
    std::map<TestRun, const TestStart*, TestRunLess> still_running;
    for (const TestStart& start : running) {
        still_running.emplace(start.run(), &start);
    }

    Counts counts;
    std::string cases;
    const auto add_case = [&](const TestRun& run) {
        ++counts.tests;
        const std::string name = run_name(run.test->name, run.repetition);
        if (const auto done = finished.find(run); done != finished.end()) {
            const FinishedTest& result = *done->second;
            counts.failures += result.outcome.status == TestStatus::failed ? 1 : 0;
            counts.skipped += result.outcome.status == TestStatus::ignored ? 1 : 0;
            cases += test_case(name, result.elapsed(), finished_case(result));
        } else if (const auto on = still_running.find(run); on != still_running.end()) {
            ++counts.errors;
            cases += test_case(name, now - on->second->at,
                               "      <error message=\"interrupted\" type=\"interrupted\"/>\n");
        } else {
            ++counts.skipped;
            cases += test_case(name, RunClock::duration{},
                               "      <skipped" + attribute("message", not_run_reason) + "/>\n");
        }
    };
    for (std::size_t repetition = 1; repetition <= repetitions_.value_or(1); ++repetition) {
        for (const TestDesc* test : selected_) {
            add_case(TestRun{test, repetitions_ ? std::optional(repetition) : std::nullopt});
        }
    }

    const std::string time = attribute("time", seconds_text(summary.elapsed));
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    xml += "<testsuites" + attribute("name", kSuiteName) + counts.attributes() + time + ">\n";
    xml += "  <testsuite" + attribute("name", kSuiteName) + counts.attributes() + time +
           attribute("timestamp", junit_timestamp(wall_clock_)) + attribute("hostname", hostname_) +
           ">\n";
    std::string properties;
    if (shuffle_seed_) {
        properties += "      <property name=\"shuffle_seed\"" +
                      attribute("value", std::to_string(*shuffle_seed_)) + "/>\n";
    }
    if (repetitions_) {
        properties += "      <property name=\"repetitions\"" +
                      attribute("value", std::to_string(*repetitions_)) + "/>\n";
    }
    if (!properties.empty()) {
        xml += "    <properties>\n" + properties + "    </properties>\n";
    }
    xml += cases;
    xml += "  </testsuite>\n</testsuites>\n";
    return xml;
}

}  // namespace harness
