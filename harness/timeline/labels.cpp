/*
 * Turns results, run endings and time points into the words and numbers a reader sees.
 */
#include "harness/timeline/labels.hpp"

namespace harness {

std::string_view result_word(TimelineResult result) {
    switch (result) {
        case TimelineResult::ok: return "ok";
        case TimelineResult::failed: return "failed";
        case TimelineResult::interrupted: return "interrupted";
    }
    return "";
}

std::string run_ending(const TimelineToolRun& run, bool interrupted) {
    // Checked first, because a cut run has no recorded status or error to show.
    if (run.cut) {
        return interrupted ? "still running at the interrupt" : "still running when the run ended";
    }
    if (run.status) {
        return run.status->describe();
    }
    return run.error;
}

long long microseconds_from(RunClock::time_point origin, RunClock::time_point at) {
    // Floor also rounds down before the origin: -1.5 becomes -2, not -1.
    return std::chrono::floor<std::chrono::microseconds>(at - origin).count();
}

}  // namespace harness
