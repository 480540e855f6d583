// Faults of a hostile tool: one that is slow, floods its streams, writes bytes
// that are not UTF-8, closes its input, leaves its output pipes open behind it
// or dies by a signal. Unlike the faults of fault_rook.cpp, most of them
// concern every call of a command, and they show that the test program itself
// neither hangs, crashes nor reports falsely when its tool behaves badly.
#pragma once

#include <chrono>
#include <span>
#include <string_view>

#include "selftest/invocation.hpp"

namespace selftest {

// How long the slow `list` sleeps before it behaves normally: longer than the
// harness's 60-second long-running deadline.
inline constexpr std::chrono::seconds kSlowListDelay{61};

// How long the grandchild of the fault "output-held-by-grandchild" keeps the
// tool's output pipes open after the tool itself has exited: well within the
// bound after which the program ends what holds a finished run's streams
// (process::kHeldStreamBound), so that the run waits for the streams' end.
inline constexpr std::chrono::seconds kOutputHoldTime{2};

// The environment variable naming a directory where a fault that a test must
// stop notes its process id, as an empty file named after the pid, so that an
// end-to-end test can check afterwards that the process is gone.
inline constexpr const char* kPidRecordDirVariable = "ROOK_FAULT_PID_DIR";

// The environment variable naming a FIFO to which the fault tool reports what
// it does, a line each, so that an end-to-end test can wait for the moment it
// means instead of guessing a time: "run ARGS..." as each run of the tool
// begins (with or without a fault), and "waiting ID" once a poller that never
// ends has readied ID and waits.
inline constexpr const char* kToolEventsVariable = "ROOK_FAULT_EVENTS";

// Reports `line` where kToolEventsVariable asks, if it does. Never blocks and
// never fails the tool: a report that finds no reader is dropped.
void report_tool_event(std::string_view line);

std::span<const Fault> hostile_faults();

}  // namespace selftest
