/*
 * Turns a timeline and its row layout into the text of one JSON trace. Metadata events that name
 * and order the rows come first. Then each test, tool run, pause edge and warning becomes a Line,
 * which holds its finished JSON beside a sort key, and the sorted lines are joined and followed by
 * a summary of the run. The layout's arrays are read with the timeline's own indexes, so both must
 * describe the same run. Row names and timed events take their thread ids from the same function,
 * which is what puts them on the same thread.
 */
#include "harness/timeline/trace.hpp"

#include <algorithm>
#include <tuple>
#include <vector>

#include "harness/text/json_writer.hpp"
#include "harness/text/time_text.hpp"
#include "harness/timeline/labels.hpp"

namespace harness {
namespace {

// One event, with what orders it in the file: by row, then by time, the
// longer of two events that start together first (the one that holds the
// other), and tests before the runs inside them.
struct Line {
    int tid = 0;
    long long ts = 0;
    long long dur = 0;
    // Rank among events with equal row, time and length: 0 test, 1 tool run, 2 pause edge, 3
    // warning.
    int kind = 0;
    std::string text;

    // The length is negated so that the longer event sorts first: at ts 100, a test of 50 has -50
    // and precedes its run of 20 with -20. The text takes no part, so two events may compare
    // equal.
    bool operator<(const Line& other) const {
        return std::tuple(tid, ts, -dur, kind) <
               std::tuple(other.tid, other.ts, -other.dur, other.kind);
    }
};

class TraceWriter {
public:
    TraceWriter(const Timeline& timeline, const TimelineLayout& layout, int pid)
        : timeline_(timeline), layout_(layout), pid_(pid) {}

    std::string write() const {
        // Thread id 0 belongs to no row, as row ids start at 1.
        std::vector<std::string> events{
            metadata("process_name", 0, JsonObject().text("name", "native_rook"))};
        for (std::size_t row = 0; row < layout_.rows.size(); ++row) {
            const int tid = trace_thread_id(timeline_, layout_, row);
            events.push_back(
                metadata("thread_name", tid, JsonObject().text("name", layout_.rows[row].name())));
            // The sort index is the row's place in the layout. Thread ids alone would not give
            // that order, since rows without a lane of their own are numbered after the lanes
            // wherever they stand.
            events.push_back(
                metadata("thread_sort_index", tid, JsonObject().number("sort_index", row)));
        }
        std::vector<Line> lines;
        for (std::size_t i = 0; i < timeline_.tests.size(); ++i) {
            lines.push_back(test_line(timeline_.tests[i], layout_.test_row[i]));
        }
        for (std::size_t i = 0; i < timeline_.runs.size(); ++i) {
            lines.push_back(run_line(timeline_.runs[i], layout_.run_place[i].row));
        }
        for (std::size_t i = 0; i < timeline_.pauses.size(); ++i) {
            for (const bool start : {true, false}) {
                lines.push_back(pause_line(timeline_.pauses[i], i, start, layout_.pause_row[i]));
            }
        }
        for (std::size_t i = 0; i < timeline_.warnings.size(); ++i) {
            lines.push_back(warning_line(timeline_.warnings[i], layout_.warning_row[i]));
        }
        // Has to be stable: a pause whose start and end fall in the same microsecond gives two
        // equal keys, and only the order of insertion keeps the start ahead of the end.
        std::stable_sort(lines.begin(), lines.end());
        for (Line& line : lines) {
            events.push_back(std::move(line.text));
        }

        std::string out = R"({"traceEvents":[)"
                          "\n";
        // JSON allows no comma after the last element. The process name is in the list even for an
        // empty timeline, so there is at least one event.
        for (std::size_t i = 0; i < events.size(); ++i) {
            out += events[i] + (i + 1 < events.size() ? ",\n" : "\n");
        }
        const JsonObject run = JsonObject()
                                   .text("program", "native_rook")
                                   .number("threads", timeline_.concurrency)
                                   .number("tests", timeline_.tests.size())
                                   .number("passed", timeline_.passed)
                                   .number("failed", timeline_.failed)
                                   .flag("interrupted", timeline_.interrupted)
                                   .number("duration_us", us(timeline_.end));
        return out + "],\n" + R"("displayTimeUnit":"ms",)" + "\n" + R"("otherData":)" + run.str() +
               "}\n";
    }

private:
    long long us(RunClock::time_point at) const { return microseconds_from(timeline_.start, at); }

    int tid_of(std::size_t row) const { return trace_thread_id(timeline_, layout_, row); }

    std::string metadata(std::string_view name, int tid, const JsonObject& args) const {
        return JsonObject()
            .text("name", name)
            .text("ph", "M")
            .number("pid", pid_)
            .number("tid", tid)
            .object("args", args)
            .str();
    }

    // The fields every timed event has, up to its own.
    JsonObject event(std::string_view name, std::string_view category, std::string_view phase,
                     long long ts, int tid) const {
        JsonObject object;
        object.text("name", name).text("cat", category).text("ph", phase).number("ts", ts);
        object.number("pid", pid_).number("tid", tid);
        return object;
    }

    Line complete(std::string_view name, std::string_view category, RunClock::time_point start,
                  RunClock::time_point end, int tid, int kind, const JsonObject& args) const {
        const long long ts = us(start);
        // Taken from the two converted offsets, not from converting end minus start, so that ts +
        // dur is exactly the converted end. Events that share an end then still end together after
        // rounding: offsets 1 and 3 give a dur of 2.
        const long long dur = us(end) - ts;
        return Line{
            tid, ts, dur, kind,
            event(name, category, "X", ts, tid).number("dur", dur).object("args", args).str()};
    }

    Line test_line(const TimelineTest& test, std::size_t row) const {
        JsonObject args;
        args.text("result", result_word(test.result));
        if (test.result == TimelineResult::failed) {
            args.text("failure", test.failure).text("failed_at", test.failed_at);
        }
        args.number("lane", test.lane);
        return complete(test.name, "test", test.start, test.end, tid_of(row), 0, args);
    }

    Line run_line(const TimelineToolRun& run, std::size_t row) const {
        JsonObject args;
        args.text("command", run.command_line).number("pid", run.pid);
        args.text("kind", run.background ? "spawned" : "run to completion");
        args.text("exit", run_ending(run, timeline_.interrupted));
        // A run without a status gets neither an exit code nor a signal; its ending is then told
        // by the "exit" text alone.
        if (run.status && run.status->exited()) {
            args.number("exit_code", run.status->exit_code());
        }
        if (run.status && run.status->signaled()) {
            args.number("signal", run.status->signal());
        }
        // Tests for presence, not for value: a count of 0 is written, and an absent count leaves
        // the field out. The same holds for stderr and for the lane, where 0 is a real lane.
        if (run.stdout_bytes) {
            args.number("stdout_bytes", *run.stdout_bytes);
        }
        if (run.stderr_bytes) {
            args.number("stderr_bytes", *run.stderr_bytes);
        }
        // The same mark gets its name from the whole run: "interrupted" if the run was, otherwise
        // "cut".
        if (run.cut) {
            args.flag(timeline_.interrupted ? "interrupted" : "cut", true);
        }
        if (run.lane) {
            args.number("lane", *run.lane);
        }
        return complete(run.name, "tool run", run.start, run.end, tid_of(row), 1, args);
    }

    // Gives one edge of a pause as an instant event, so write() calls it twice for each pause. The
    // length in the key is 0, which puts the edge after a test or run that starts in the same
    // microsecond and lasts longer.
    Line pause_line(const TimelinePause& pause, std::size_t index, bool start,
                    std::size_t row) const {
        const int tid = tid_of(row);
        const long long ts = us(start ? pause.start : pause.end);
        JsonObject args;
        // The two edges are separate events; this shared index is what pairs them.
        args.number("pause", index);
        args.raw("planned_ms", trimmed_milliseconds(pause.planned));
        // Only the end edge tells that the pause was cut.
        if (!start && pause.cut) {
            args.flag(timeline_.interrupted ? "interrupted" : "cut", true);
        }
        return Line{tid, ts, 0, 2,
                    event(start ? "pause start" : "pause end", "pause", "i", ts, tid)
                        .text("s", "t")
                        .object("args", args)
                        .str()};
    }

    Line warning_line(const TimelineWarning& warning, std::size_t row) const {
        const int tid = tid_of(row);
        const long long ts = us(warning.at);
        const std::string name =
            "running for over " + std::to_string(warning.running_for.count()) + " s";
        return Line{tid, ts, 0, 3,
                    event(name, "warning", "i", ts, tid)
                        .text("s", "t")
                        .object("args", JsonObject().text("test", warning.test))
                        .str()};
    }

    // References, not copies: both objects must outlive the writer.
    const Timeline& timeline_;
    const TimelineLayout& layout_;
    const int pid_;
};

}  // namespace

// With a concurrency of 4 and the rows lane 0, lane 0 with extra 1, lane 1 and a row without a
// lane, the ids are 1, 5, 2 and 6. The row must be a valid index, and lanes must stay below the
// concurrency, or a lane's id would run into those of the other rows.
int trace_thread_id(const Timeline& timeline, const TimelineLayout& layout, std::size_t row) {
    const TimelineRow& shown = layout.rows[row];
    // The count below uses the exact opposite of this condition. Change both together, or two rows
    // could get the same id.
    if (shown.lane && shown.extra == 0) {
        return static_cast<int>(*shown.lane) + 1;
    }
    // The other rows, numbered after the lanes in the order they stand.
    const auto before =
        std::count_if(layout.rows.begin(), layout.rows.begin() + static_cast<std::ptrdiff_t>(row),
                      [](const TimelineRow& other) { return !other.lane || other.extra != 0; });
    return static_cast<int>(timeline.concurrency) + 1 + static_cast<int>(before);
}

std::string timeline_trace(const Timeline& timeline, const TimelineLayout& layout, int pid) {
    return TraceWriter(timeline, layout, pid).write();
}

}  // namespace harness
