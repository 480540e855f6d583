// replay.sh: a POSIX sh script that repeats a test's tool runs by hand, for a
// developer of the tool (under a debugger or strace, with ROOK=...). It makes
// fresh homes as the tests make theirs, lays down the same files at the same
// points, gives each run the same arguments, standard input and environment
// changes, spawns what the test spawned, keeps the fixed pauses, and prints
// each run's command, exit status and output. It judges nothing.
#pragma once

#include <string>

#include "harness/keep/test_record.hpp"

namespace harness {

// The script for `recording`. The tool is the program of the test's first
// run: every run of it starts "$ROOK", which is that program unless the caller
// names another. Every argument, value, path and byte of input is written so
// that the shell reads it back exactly and never as code.
std::string replay_script(const TestRecording& recording);

}  // namespace harness
