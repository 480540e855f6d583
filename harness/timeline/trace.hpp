// A timeline as a Chrome trace-event file, which Perfetto's UI and
// chrome://tracing open as they are: {"traceEvents": [...]} with one complete
// event ("ph": "X", ts and dur in microseconds from the run's start) per test
// and per tool run, thread-scoped instant events for the fixed pauses' starts
// and ends and for the warnings about long tests, and metadata events that
// name each row's thread.
#pragma once

#include <string>

#include "harness/timeline/layout.hpp"
#include "harness/timeline/model.hpp"

namespace harness {

// `pid` is the process the events are shown under (this program's).
std::string timeline_trace(const Timeline& timeline, const TimelineLayout& layout, int pid);

// The trace's thread id of a row: a lane's own row is the lane plus one; the
// other rows follow the last lane.
int trace_thread_id(const Timeline& timeline, const TimelineLayout& layout, std::size_t row);

}  // namespace harness
