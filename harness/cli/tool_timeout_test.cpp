/*
 * Drives parse_tool_timeout through a table of inputs, each row becoming its own named test case.
 * One test body serves both outcomes: an accepted row is compared with the expected duration, a
 * refused one with the exact error text.
 */
#include "harness/cli/tool_timeout.hpp"
#include "test_support/case_label.hpp"

#include <gtest/gtest.h>

#include <ostream>

namespace harness {
namespace {

using test_support::PrintTo;

using namespace std::chrono_literals;

struct TimeoutCase {
    const char* label;
    // A refused row must hold a text here, because the failure branch dereferences it to build the
    // expected message.
    std::optional<std::string_view> value;
    ToolTimeout limit;  // for an accepted value
    // Defaulted so that accepted rows can leave it out; refused rows fill `limit` with
    // std::nullopt just to reach it.
    bool accepted = true;
};

// The range is pinned at both ends: 1000000000 is accepted and 1000000000.5 refused, while a tenth
// of a nanosecond becomes 1ns rather than the zero that is refused.
const TimeoutCase kTimeoutCases[] = {
    {"unset", std::nullopt, std::nullopt},
    {"empty", "", std::nullopt},
    {"whole_seconds", "3", 3s},
    {"fraction", "0.5", 500ms},
    {"leading_point", ".25", 250ms},
    {"trailing_point", "2.", 2s},
    {"nanoseconds", "1.000000001", 1'000'000'001ns},
    {"finer_than_a_nanosecond_rounds_up", "0.0000000001", 1ns},
    {"largest", "1000000000", std::chrono::seconds(1'000'000'000)},
    {"zero", "0", std::nullopt, false},
    {"zero_fraction", "0.000", std::nullopt, false},
    {"negative", "-1", std::nullopt, false},
    {"plus_sign", "+1", std::nullopt, false},
    {"exponent", "1e3", std::nullopt, false},
    {"words", "three", std::nullopt, false},
    {"space", " 3", std::nullopt, false},
    {"two_points", "1.2.3", std::nullopt, false},
    {"point_alone", ".", std::nullopt, false},
    {"infinity", "inf", std::nullopt, false},
    {"too_large", "1000000000.5", std::nullopt, false},
    {"far_too_large", "99999999999999999999999", std::nullopt, false},
};

class TimeoutVariable : public ::testing::TestWithParam<TimeoutCase> {};

TEST_P(TimeoutVariable, ParsesPositiveSecondsOrNamesTheVariableAndTheValue) {
    const TimeoutCase& c = GetParam();
    const auto parsed = parse_tool_timeout(c.value);
    if (c.accepted) {
        ASSERT_TRUE(parsed.ok()) << parsed.error().message();
        EXPECT_EQ(parsed.value(), c.limit);
    } else {
        ASSERT_FALSE(parsed.ok());
        EXPECT_EQ(parsed.error().message(), "NATIVE_ROOK_TOOL_TIMEOUT is '" +
                                                std::string(*c.value) +
                                                "', but it should be a positive number of seconds");
    }
}

INSTANTIATE_TEST_SUITE_P(Values, TimeoutVariable, ::testing::ValuesIn(kTimeoutCases),
                         test_support::CaseLabel());

}  // namespace
}  // namespace harness
