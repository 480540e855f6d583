// The guard for calls that must not throw: a step's value when it returns,
// the fallback's when it throws, and what the step did before it threw stays
// done.
#include "base/without_throwing.hpp"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string>

namespace base {
namespace {

TEST(WithoutThrowing, GivesTheStepsValueOrTheFallbacksWhenTheStepThrows) {
    struct Case {
        const char* name;
        int thrown;  // 0: the step returns; 1: bad_alloc; 2: another exception
        std::string expected;
    };
    const Case cases[] = {
        {"returns", 0, "step"},
        {"out of memory", 1, "fallback"},
        {"anything else", 2, "fallback"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int fallbacks = 0;
        const std::string got = without_throwing(
            [&]() -> std::string {
                if (c.thrown == 1) {
                    throw std::bad_alloc();
                }
                if (c.thrown == 2) {
                    throw std::runtime_error("broken");
                }
                return "step";
            },
            [&] {
                ++fallbacks;
                return std::string("fallback");
            });
        EXPECT_EQ(got, c.expected);
        EXPECT_EQ(fallbacks, c.thrown == 0 ? 0 : 1);
    }
}

TEST(WithoutThrowing, AThrowingStepStopsThereAndTheCallerGoesOn) {
    int steps = 0;
    without_throwing([&] {
        ++steps;
        throw std::bad_alloc();
        ++steps;  // NOLINT: not reached
    });
    EXPECT_EQ(steps, 1);
    without_throwing([&] { ++steps; });
    EXPECT_EQ(steps, 2);
}

}  // namespace
}  // namespace base
