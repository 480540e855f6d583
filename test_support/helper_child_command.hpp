// Starting the helper child (testing/helper_child.cpp), the program that the
// process tests and the stress test run as their children.
#pragma once

#include <initializer_list>
#include <string>

#include "process/command.hpp"

namespace test_support {

// Where the helper child is, fixed when the project is configured.
const std::string& helper_child_path();

// A command that starts the helper child with its mode and that mode's
// arguments, e.g. {"mirror"} or {"write-exit", "out", "err", "3"}.
process::Command helper_child(std::initializer_list<std::string> arguments);

}  // namespace test_support
