/*
 * Writes one child element for each earlier failed attempt into the element already open in the
 * document, all under one tag chosen by how the test ended.
 */
#include "harness/report/junit_attempts.hpp"

#include <string_view>

#include "harness/report/console_text.hpp"
#include "harness/text/text_cap.hpp"
#include "harness/text/xml_text.hpp"
#include "harness/text/xml_writer.hpp"

namespace harness {
namespace {

void write_text(XmlDocument& xml, std::string_view name, std::string_view text) {
    xml.with(XmlElement(name), xml_cdata(text));
}

void write_attempt(XmlDocument& xml, std::string_view tag, const FailedAttempt& attempt) {
    const TestOutcome& outcome = attempt.outcome;
    // An attempt without a failure report is given the message "failed", so its element still has
    // a message and a stack trace.
    const FailureReport failure = outcome.failure.value_or(FailureReport{"", "failed"});
    // The scope keeps the element open until the function returns, which is what places the texts
    // below inside it.
    const XmlScope element = xml.open(
        XmlElement(tag).set("message", cap_text(failure.headline())).set("type", "failure"));
    write_text(xml, "stackTrace", cap_text(failure.located_message()));
    if (!outcome.captured.empty()) {
        write_text(xml, "system-out", cap_text(outcome.captured));
    }
    if (outcome.kept) {
        write_text(xml, "system-err",
                   kept_line(*outcome.kept) + "\n" + cap_text(outcome.kept->transcript));
    }
}

}  // namespace

void write_earlier_attempts(XmlDocument& xml, const FinishedTest& finished) {
    const std::string_view tag =
        finished.outcome.status == TestStatus::failed ? "rerunFailure" : "flakyFailure";
    for (const FailedAttempt& attempt : finished.failed_attempts) {
        write_attempt(xml, tag, attempt);
    }
}

}  // namespace harness
