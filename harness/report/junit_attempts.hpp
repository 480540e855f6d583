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

#include <string>

#include "harness/core/outcome.hpp"

namespace harness {

// The elements of `finished`'s failed attempts before its last, in attempt
// order, each line indented as a child of <testcase>; "" for a test that had
// one attempt.
std::string earlier_attempt_elements(const FinishedTest& finished);

}  // namespace harness
