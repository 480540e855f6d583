#include "harness/report/junit_attempts.hpp"

#include <string_view>

#include "harness/report/console_text.hpp"
#include "harness/text/text_cap.hpp"
#include "harness/text/xml_text.hpp"
#include "harness/text/xml_writer.hpp"

namespace harness {
namespace {

constexpr std::string_view kIndent = "      ";
constexpr std::string_view kInnerIndent = "        ";

std::string text_element(std::string_view name, std::string_view text) {
    return std::string(kInnerIndent) + XmlElement(name).with(xml_cdata(text)) + "\n";
}

std::string attempt_element(std::string_view tag, const FailedAttempt& attempt) {
    const TestOutcome& outcome = attempt.outcome;
    const FailureReport failure = outcome.failure.value_or(FailureReport{"", "failed"});
    XmlElement element(tag);
    element.set("message", cap_text(failure.headline())).set("type", "failure");
    std::string inner =
        text_element("stackTrace", cap_text(failure.location.empty()
                                                ? failure.message
                                                : failure.location + "\n" + failure.message));
    if (!outcome.captured.empty()) {
        inner += text_element("system-out", cap_text(outcome.captured));
    }
    if (outcome.kept) {
        inner += text_element("system-err",
                              kept_line(*outcome.kept) + "\n" + cap_text(outcome.kept->transcript));
    }
    return std::string(kIndent) + element.open() + "\n" + inner + std::string(kIndent) + "</" +
           std::string(tag) + ">\n";
}

}  // namespace

std::string earlier_attempt_elements(const FinishedTest& finished) {
    const std::string_view tag =
        finished.outcome.status == TestStatus::failed ? "rerunFailure" : "flakyFailure";
    std::string elements;
    for (const FailedAttempt& attempt : finished.failed_attempts) {
        elements += attempt_element(tag, attempt);
    }
    return elements;
}

}  // namespace harness
