// What running a test yields, and the events a run reports as it goes.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "harness/test_desc.hpp"

namespace harness {

enum class TestStatus { passed, failed, ignored };

struct TestOutcome {
    TestStatus status = TestStatus::passed;
    std::string captured;            // the test's captured output, raw bytes
    std::string_view ignore_reason;  // only for ignored tests; may be empty
};

struct FinishedTest {
    const TestDesc* test = nullptr;
    TestOutcome outcome;
};

// Everything the closing sections and the summary need.
struct RunSummary {
    std::vector<FinishedTest> finished;  // in the order the tests finished
    std::size_t filtered_out = 0;
    std::chrono::steady_clock::duration elapsed{};

    std::size_t count(TestStatus status) const {
        std::size_t n = 0;
        for (const FinishedTest& f : finished) n += f.outcome.status == status ? 1 : 0;
        return n;
    }
};

// Called on the coordinating thread only, one call at a time.
class RunEvents {
public:
    virtual ~RunEvents() = default;
    virtual void test_started(const TestDesc& test) = 0;
    virtual void test_finished(const FinishedTest& finished) = 0;
    virtual void test_running_long(const TestDesc& test, std::chrono::seconds running_for) = 0;
};

}  // namespace harness
