/*
 * Merges the events recorded by each thread into the timeline's runs and pauses. A first pass adds
 * a run or pause for each start and collects the run ends; a second matches those ends to runs by
 * id, and then both lists are sorted by start. The timeline's start and end must be set before the
 * call, since event times are checked against them.
 */
#include "harness/timeline/model.hpp"

#include <algorithm>
#include <map>
#include <variant>

namespace harness {

void add_recorded_events(Timeline& timeline,
                         const std::vector<std::vector<RecordedEvent>>& threads) {
    // std::clamp needs start to be no later than end.
    const auto within = [&](RunClock::time_point at) {
        return std::clamp(at, timeline.start, timeline.end);
    };
    std::map<std::uint64_t, std::size_t> run_of_id;  // index into timeline.runs
    std::vector<const RecordedRunEnd*> ends;
    for (const std::vector<RecordedEvent>& events : threads) {
        constexpr auto kNone = static_cast<std::size_t>(-1);
        // Pauses carry no id here, so an end closes the pause last opened on the same thread, and
        // an end with none open is dropped.
        std::size_t open_pause = kNone;  // index into timeline.pauses
        for (const RecordedEvent& event : events) {
            if (const auto* start = std::get_if<RecordedRunStart>(&event)) {
                if (start->at > timeline.end) {
                    continue;
                }
                TimelineToolRun run;
                run.lane = start->lane;
                run.pid = start->pid;
                run.background = start->background;
                run.command_line = start->command_line;
                run.name = start->name;
                run.start = within(start->at);
                // A run counts as cut until its end is found. With a timeline ending at 100, a run
                // from 40 to 120 stays cut at 100, because its end is skipped below.
                run.end = timeline.end;
                run.cut = true;
                // Taken before the push, the size is the new run's index. An index stays valid
                // when the vector grows, where a pointer would not.
                run_of_id[start->id] = timeline.runs.size();
                timeline.runs.push_back(std::move(run));
            } else if (const auto* end = std::get_if<RecordedRunEnd>(&event)) {
                ends.push_back(end);
            } else if (const auto* pause = std::get_if<RecordedPause>(&event)) {
                if (pause->at > timeline.end) {
                    continue;
                }
                if (pause->start) {
                    open_pause = timeline.pauses.size();
                    timeline.pauses.push_back(TimelinePause{pause->lane, pause->planned,
                                                            within(pause->at), timeline.end, true});
                } else if (open_pause != kNone) {
                    TimelinePause& paused = timeline.pauses[open_pause];
                    paused.end = pause->at;
                    paused.cut = false;
                    open_pause = kNone;
                }
            }
        }
    }
    // An end may be recorded on another thread than its start (a released
    // child's reaper), so ends are matched once every start is known.
    for (const RecordedRunEnd* end : ends) {
        const auto found = run_of_id.find(end->id);
        if (found == run_of_id.end() || end->at > timeline.end) {
            continue;
        }
        TimelineToolRun& run = timeline.runs[found->second];
        // The start may have been moved up to the timeline's start. If that is 10, a run from 3 to
        // 7 becomes 10 to 10 instead of ending before it starts.
        run.end = std::max(end->at, run.start);
        run.status = end->status;
        run.error = end->error;
        run.stdout_bytes = end->stdout_bytes;
        run.stderr_bytes = end->stderr_bytes;
        run.cut = false;
    }
    // Sorting must wait until the ends are matched, because run_of_id holds positions in the
    // unsorted list. Runs with equal starts may come out in either order.
    std::sort(timeline.runs.begin(), timeline.runs.end(),
              [](const TimelineToolRun& a, const TimelineToolRun& b) { return a.start < b.start; });
    std::sort(timeline.pauses.begin(), timeline.pauses.end(),
              [](const TimelinePause& a, const TimelinePause& b) { return a.start < b.start; });
}

}  // namespace harness
