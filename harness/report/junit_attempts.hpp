// The JUnit elements of a test's earlier attempts under --retries, in the
// form that Maven Surefire defined for reruns and that CI readers follow:
// each failed attempt before the last is a <flakyFailure> when the test
// passed in the end, a <rerunFailure> when it failed every attempt (its last
// attempt being the <failure>). Each carries its attempt's failure as
// message, type and <stackTrace>, and its own <system-out> and <system-err>:
//
//   <flakyFailure message="first line" type="failure">
//     <stackTrace>location and message</stackTrace>
//     <system-out>what the attempt captured</system-out>
//     <system-err>where it was kept, and its transcript</system-err>
//   </flakyFailure>
#pragma once

#include "harness/core/outcome.hpp"
#include "harness/text/xml_writer.hpp"

namespace harness {

// The elements of `finished`'s failed attempts before its last, in attempt
// order, into the element open in `xml` (its <testcase>); none for a test
// that had one attempt.
void write_earlier_attempts(XmlDocument& xml, const FinishedTest& finished);

}  // namespace harness
