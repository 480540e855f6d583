// Running a helper program (a report reader, CMake, ctest) to its end inside an
// end-to-end test.
#pragma once

#include <utility>

#include <gtest/gtest.h>

#include "process/command.hpp"

namespace selftest {

// The run's output. A run that cannot even start fails the test and gives empty
// output, so that the test's own checks still run and say what they miss.
inline process::Output run_ok(const process::Command& command) {
    auto result = command.output();
    if (!result.ok()) {
        ADD_FAILURE() << result.error().message();
        return {};
    }
    return std::move(result).value();
}

}  // namespace selftest
