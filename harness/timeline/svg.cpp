#include "harness/timeline/svg.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string_view>
#include <vector>

#include "harness/text/time_text.hpp"
#include "harness/text/xml_writer.hpp"
#include "harness/timeline/labels.hpp"

namespace harness {
namespace {

// Geometry, in pixels.
constexpr double kLeft = 210;        // the rows' names
constexpr double kPlotWidth = 1200;  // the run's whole time
constexpr double kRight = 30;
constexpr double kAxisY = 92;      // the time axis line
constexpr double kStrip = 16;      // a test's name strip
constexpr double kLevel = 14;      // one level of nested tool runs
constexpr double kLabelLine = 16;  // one line of test names under a row
constexpr double kRowGap = 10;
constexpr double kNameCharWidth = 7.0;  // of the 11.5 px monospace names
constexpr double kRunCharWidth = 5.5;   // of the 9 px monospace run names

constexpr std::string_view kMonospace = "DejaVu Sans Mono, Menlo, Consolas, monospace";
constexpr std::string_view kOk = "#2e7d32";
constexpr std::string_view kFailed = "#c62828";
constexpr std::string_view kInterrupted = "#ef6c00";
constexpr std::string_view kCompletion = "#1565c0";
constexpr std::string_view kSpawned = "#6a1b9a";
constexpr std::string_view kWarning = "#f9a825";
constexpr std::string_view kWrong = "#d50000";

// A number as the picture writes every position and size: one decimal.
std::string num(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

std::string title(std::string_view text) { return XmlElement("title").with_text(text); }

std::string_view result_color(TimelineResult result) {
    switch (result) {
        case TimelineResult::ok: return kOk;
        case TimelineResult::failed: return kFailed;
        case TimelineResult::interrupted: return kInterrupted;
    }
    return kOk;
}

// A step for the time axis from 1, 2 and 5 times a power of ten that gives
// about ten ticks.
double tick_step(double seconds) {
    const double rough = std::max(seconds, 1e-3) / 10;
    const double power = std::pow(10.0, std::floor(std::log10(rough)));
    for (const double factor : {1.0, 2.0, 5.0}) {
        if (factor * power >= rough) {
            return factor * power;
        }
    }
    return 10 * power;
}

std::string tick_label(double seconds, double step) {
    const int decimals = step >= 1 ? 0 : static_cast<int>(std::ceil(-std::log10(step) - 1e-9));
    char text[32];
    std::snprintf(text, sizeof text, "%.*f s", decimals, seconds);
    return text;
}

bool run_went_wrong(const TimelineToolRun& run) {
    return run.cut || !run.status || !run.status->success();
}

std::string legend() {
    struct Entry {
        std::string_view color;
        std::string_view label;
    };
    const Entry entries[] = {{kOk, "ok"},
                             {kFailed, "failed"},
                             {kInterrupted, "interrupted"},
                             {kCompletion, "tool run to completion"},
                             {kSpawned, "spawned tool (poller), start to reaping"},
                             {"url(#pause)", "fixed pause"},
                             {kWarning, "60-second warning"}};
    std::string out = "\n";
    double x = 12;
    for (const Entry& entry : entries) {
        out += XmlElement("rect")
                   .set("x", num(x))
                   .set("y", num(56))
                   .set("width", num(14))
                   .set("height", num(10))
                   .set("fill", entry.color)
                   .set("stroke", "#757575")
                   .set("stroke-width", num(0.5))
                   .empty();
        out += XmlElement("text").set("x", num(x + 18)).set("y", num(65)).with_text(entry.label) +
               "\n";
        x += 18 + static_cast<double>(entry.label.size()) * 6.4 + 16;
    }
    out += XmlElement("text")
               .set("x", num(x))
               .set("y", num(65))
               .set("fill", "#616161")
               .with_text("red outline: a run that did not exit 0");
    return XmlElement("g").set("font-size", num(11)).with(out + "\n") + "\n";
}

class SvgWriter {
public:
    SvgWriter(const Timeline& timeline, const TimelineLayout& layout)
        : timeline_(timeline),
          layout_(layout),
          seconds_(std::max(std::chrono::duration<double>(timeline.end - timeline.start).count(),
                            1e-3)) {}

    std::string write() {
        place_rows();
        const double height = plot_bottom_ + 40;
        const double width = kLeft + kPlotWidth + kRight;
        std::string body = title("native_rook: timeline of a run") + "\n";
        body += pattern() + "\n";
        body += XmlElement("rect")
                    .set("width", "100%")
                    .set("height", "100%")
                    .set("fill", "#ffffff")
                    .empty() +
                "\n";
        body += heading() + legend() + axis();
        for (std::size_t row = 0; row < layout_.rows.size(); ++row) {
            body += row_frame(row);
        }
        for (std::size_t i = 0; i < timeline_.tests.size(); ++i) {
            body += test_bar(i);
        }
        for (std::size_t i = 0; i < timeline_.pauses.size(); ++i) {
            body += pause_shade(i);
        }
        for (std::size_t i = 0; i < timeline_.runs.size(); ++i) {
            body += run_bar(i);
        }
        for (std::size_t i = 0; i < timeline_.warnings.size(); ++i) {
            body += warning_mark(i);
        }
        for (std::size_t i = 0; i < timeline_.tests.size(); ++i) {
            body += name_leader(i);
        }
        for (std::size_t i = 0; i < timeline_.tests.size(); ++i) {
            body += test_name(i);
        }
        if (timeline_.interrupted) {
            body += interrupt_line();
        }
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" +
               XmlElement("svg")
                   .set("xmlns", "http://www.w3.org/2000/svg")
                   .set("width", num(width))
                   .set("height", num(height))
                   .set("viewBox", "0 0 " + num(width) + " " + num(height))
                   .set("font-family", "DejaVu Sans, Verdana, Arial, sans-serif")
                   .set("font-size", num(12))
                   .with("\n" + body) +
               "\n";
    }

private:
    struct RowGeometry {
        double top = 0;
        double body = 0;                 // the height of the bars' band
        std::vector<double> label_ends;  // per line of names: where the last name ends
    };
    struct NamePlace {
        std::size_t line = 0;
        double x = 0;
        bool inside = false;  // written in the test's own strip
    };

    double x_of(RunClock::time_point at) const {
        return kLeft +
               std::chrono::duration<double>(at - timeline_.start).count() / seconds_ * kPlotWidth;
    }
    double width_of(RunClock::time_point start, RunClock::time_point end) const {
        return std::max(x_of(end) - x_of(start), 1.0);
    }

    // Decides each row's height: its bars, then as many lines as the names
    // of its tests need where they do not fit in their own bar.
    void place_rows() {
        rows_.resize(layout_.rows.size());
        names_.resize(timeline_.tests.size());
        std::vector<std::vector<std::size_t>> tests_of_row(layout_.rows.size());
        for (std::size_t i = 0; i < timeline_.tests.size(); ++i) {
            tests_of_row[layout_.test_row[i]].push_back(i);
        }
        double top = kAxisY + 8;
        for (std::size_t row = 0; row < layout_.rows.size(); ++row) {
            RowGeometry& geometry = rows_[row];
            geometry.top = top;
            geometry.body = kStrip + static_cast<double>(layout_.rows[row].levels) * kLevel + 4;
            std::sort(tests_of_row[row].begin(), tests_of_row[row].end(),
                      [&](std::size_t a, std::size_t b) {
                          return timeline_.tests[a].start < timeline_.tests[b].start;
                      });
            for (const std::size_t i : tests_of_row[row]) {
                names_[i] = place_name(geometry, i);
            }
            top += geometry.body + static_cast<double>(geometry.label_ends.size()) * kLabelLine +
                   kRowGap;
        }
        plot_bottom_ = top;
    }

    // In the test's strip when it fits there; else on the first line under
    // the row where it meets no other name.
    NamePlace place_name(RowGeometry& geometry, std::size_t i) const {
        const TimelineTest& test = timeline_.tests[i];
        const double start = x_of(test.start);
        const double text_width = static_cast<double>(test.name.size()) * kNameCharWidth;
        if (text_width + 8 <= width_of(test.start, test.end)) {
            return NamePlace{0, start + 4, true};
        }
        const double x = std::min(start, kLeft + kPlotWidth + kRight - text_width - 2);
        std::size_t line = 0;
        while (line < geometry.label_ends.size() && geometry.label_ends[line] + 10 > x) {
            ++line;
        }
        if (line == geometry.label_ends.size()) {
            geometry.label_ends.push_back(0);
        }
        geometry.label_ends[line] = x + text_width;
        return NamePlace{line, x, false};
    }

    static std::string pattern() {
        const std::string tile = XmlElement("rect")
                                     .set("width", num(6))
                                     .set("height", num(6))
                                     .set("fill", "#9e9e9e")
                                     .set("fill-opacity", num(0.18))
                                     .empty() +
                                 XmlElement("line")
                                     .set("x1", num(0))
                                     .set("y1", num(0))
                                     .set("x2", num(0))
                                     .set("y2", num(6))
                                     .set("stroke", "#616161")
                                     .set("stroke-opacity", num(0.45))
                                     .set("stroke-width", num(2))
                                     .empty();
        return XmlElement("defs").with(XmlElement("pattern")
                                           .set("id", "pause")
                                           .set("width", num(6))
                                           .set("height", num(6))
                                           .set("patternUnits", "userSpaceOnUse")
                                           .set("patternTransform", "rotate(45)")
                                           .with(tile));
    }

    std::string heading() const {
        const std::size_t tests = timeline_.tests.size();
        const std::string title_text = "native_rook: " + std::to_string(tests) +
                                       (tests == 1 ? " test" : " tests") + " on " +
                                       std::to_string(timeline_.concurrency) +
                                       (timeline_.concurrency == 1 ? " thread" : " threads");
        std::string summary = std::to_string(timeline_.passed) + " ok, " +
                              std::to_string(timeline_.failed) + " failed";
        if (timeline_.interrupted) {
            const auto cut = std::count_if(timeline_.tests.begin(), timeline_.tests.end(),
                                           [](const TimelineTest& test) {
                                               return test.result == TimelineResult::interrupted;
                                           });
            summary += ", " + std::to_string(cut) + " interrupted";
        }
        summary += "; " + three_decimal_seconds(timeline_.end - timeline_.start) + " s; " +
                   std::to_string(timeline_.runs.size()) + " tool runs, " +
                   std::to_string(timeline_.pauses.size()) + " fixed pauses";
        return XmlElement("text")
                   .set("x", num(12))
                   .set("y", num(24))
                   .set("font-size", num(16))
                   .set("font-weight", "bold")
                   .with_text(title_text) +
               "\n" +
               XmlElement("text")
                   .set("x", num(12))
                   .set("y", num(44))
                   .set("fill", "#424242")
                   .with_text(summary) +
               "\n";
    }

    std::string axis() const {
        const double step = tick_step(seconds_);
        std::string out = XmlElement("line")
                              .set("x1", num(kLeft))
                              .set("y1", num(kAxisY))
                              .set("x2", num(kLeft + kPlotWidth))
                              .set("y2", num(kAxisY))
                              .set("stroke", "#424242")
                              .empty() +
                          "\n";
        for (long tick = 0;; ++tick) {
            const double at = static_cast<double>(tick) * step;
            if (at > seconds_ + step * 1e-6) {
                break;
            }
            const double x = kLeft + at / seconds_ * kPlotWidth;
            out += XmlElement("line")
                       .set("x1", num(x))
                       .set("y1", num(kAxisY - 4))
                       .set("x2", num(x))
                       .set("y2", num(plot_bottom_))
                       .set("stroke", "#bdbdbd")
                       .set("stroke-width", num(0.5))
                       .empty();
            out += XmlElement("text")
                       .set("x", num(x))
                       .set("y", num(kAxisY - 7))
                       .set("text-anchor", "middle")
                       .with_text(tick_label(at, step)) +
                   "\n";
        }
        out += XmlElement("text")
                   .set("x", num(kLeft - 24))
                   .set("y", num(kAxisY - 7))
                   .set("text-anchor", "end")
                   .with_text("since the start");
        return XmlElement("g")
                   .set("font-size", num(11))
                   .set("fill", "#424242")
                   .with("\n" + out + "\n") +
               "\n";
    }

    std::string row_frame(std::size_t row) const {
        const RowGeometry& geometry = rows_[row];
        const double height =
            geometry.body + static_cast<double>(geometry.label_ends.size()) * kLabelLine;
        return XmlElement("rect")
                   .set("x", num(kLeft))
                   .set("y", num(geometry.top))
                   .set("width", num(kPlotWidth))
                   .set("height", num(height))
                   .set("fill", row % 2 == 0 ? "#fafafa" : "#f3f3f3")
                   .empty() +
               XmlElement("text")
                   .set("x", num(kLeft - 8))
                   .set("y", num(geometry.top + 12))
                   .set("text-anchor", "end")
                   .set("font-weight", "bold")
                   .with_text(layout_.rows[row].name()) +
               "\n";
    }

    std::string test_bar(std::size_t i) const {
        const TimelineTest& test = timeline_.tests[i];
        const RowGeometry& geometry = rows_[layout_.test_row[i]];
        const std::string_view color = result_color(test.result);
        const double x = x_of(test.start);
        const double width = width_of(test.start, test.end);
        std::string hover = std::string(test.name) + "\n" + std::string(result_word(test.result)) +
                            ", " + three_decimal_seconds(test.end - test.start) + " s";
        if (test.result == TimelineResult::failed) {
            hover += "\n" + test.failure;
        }
        const std::string band = XmlElement("rect")
                                     .set("x", num(x))
                                     .set("y", num(geometry.top))
                                     .set("width", num(width))
                                     .set("height", num(geometry.body))
                                     .set("fill", color)
                                     .set("fill-opacity", num(0.12))
                                     .set("stroke", color)
                                     .empty();
        const std::string strip = XmlElement("rect")
                                      .set("x", num(x))
                                      .set("y", num(geometry.top))
                                      .set("width", num(width))
                                      .set("height", num(kStrip))
                                      .set("fill", color)
                                      .empty();
        return XmlElement("g").with(title(hover) + band + strip) + "\n";
    }

    // The baseline of a name written under its row.
    double name_baseline(std::size_t i) const {
        const RowGeometry& geometry = rows_[layout_.test_row[i]];
        return geometry.top + geometry.body + static_cast<double>(names_[i].line + 1) * kLabelLine -
               4;
    }

    // A line from a test's bar down to its name, when the name is not in it.
    std::string name_leader(std::size_t i) const {
        if (names_[i].inside) {
            return {};
        }
        const TimelineTest& test = timeline_.tests[i];
        const RowGeometry& geometry = rows_[layout_.test_row[i]];
        return XmlElement("line")
                   .set("x1", num(x_of(test.start) + 0.5))
                   .set("y1", num(geometry.top + geometry.body))
                   .set("x2", num(names_[i].x + 0.5))
                   .set("y2", num(name_baseline(i) - 10))
                   .set("stroke", result_color(test.result))
                   .set("stroke-width", num(0.8))
                   .empty() +
               "\n";
    }

    std::string test_name(std::size_t i) const {
        const TimelineTest& test = timeline_.tests[i];
        const NamePlace& place = names_[i];
        XmlElement text("text");
        text.set("x", num(place.x)).set("font-family", kMonospace).set("font-size", num(11.5));
        if (place.inside) {
            text.set("y", num(rows_[layout_.test_row[i]].top + 12)).set("fill", "#ffffff");
            return text.with_text(test.name) + "\n";
        }
        // On a white box, so that the lines to other names do not run through it.
        const double baseline = name_baseline(i);
        text.set("y", num(baseline)).set("fill", result_color(test.result));
        return XmlElement("rect")
                   .set("x", num(place.x - 1))
                   .set("y", num(baseline - 10))
                   .set("width", num(static_cast<double>(test.name.size()) * kNameCharWidth + 2))
                   .set("height", num(13))
                   .set("fill", "#ffffff")
                   .empty() +
               text.with_text(test.name) + "\n";
    }

    std::string run_bar(std::size_t i) const {
        const TimelineToolRun& run = timeline_.runs[i];
        const TimelinePlace& place = layout_.run_place[i];
        const RowGeometry& geometry = rows_[place.row];
        const double x = x_of(run.start);
        const double width = width_of(run.start, run.end);
        const double y = geometry.top + kStrip + 2 + static_cast<double>(place.level) * kLevel;
        std::string hover = run.command_line + "\n" + run_ending(run, timeline_.interrupted) +
                            "\n" + (run.background ? "spawned" : "run to completion") + ", " +
                            three_decimal_seconds(run.end - run.start) + " s";
        if (run.pid > 0) {
            hover += ", pid " + std::to_string(run.pid);
        }
        if (run.stdout_bytes) {
            hover += "\nstdout: " + std::to_string(*run.stdout_bytes) + " bytes";
        }
        if (run.stderr_bytes) {
            hover += "\nstderr: " + std::to_string(*run.stderr_bytes) + " bytes";
        }
        XmlElement bar("rect");
        bar.set("x", num(x))
            .set("y", num(y))
            .set("width", num(width))
            .set("height", num(kLevel - 3))
            .set("rx", num(2));
        bar.set("fill", run.background ? kSpawned : kCompletion);
        if (run_went_wrong(run)) {
            bar.set("stroke", kWrong).set("stroke-width", num(1.5));
        }
        if (run.cut) {
            bar.set("stroke-dasharray", "4 2");
        }
        std::string inner = title(hover) + bar.empty();
        if (static_cast<double>(run.name.size()) * kRunCharWidth + 6 <= width) {
            inner += XmlElement("text")
                         .set("x", num(x + 3))
                         .set("y", num(y + 8.5))
                         .set("font-family", kMonospace)
                         .set("font-size", num(9))
                         .set("fill", "#ffffff")
                         .with_text(run.name);
        }
        return XmlElement("g").with(inner) + "\n";
    }

    std::string pause_shade(std::size_t i) const {
        const TimelinePause& pause = timeline_.pauses[i];
        const RowGeometry& geometry = rows_[layout_.pause_row[i]];
        const std::string hover = "fixed pause of " + trimmed_milliseconds(pause.planned) +
                                  " ms: " + three_decimal_seconds(pause.end - pause.start) + " s" +
                                  (pause.cut ? " until the end" : "");
        return XmlElement("rect")
                   .set("x", num(x_of(pause.start)))
                   .set("y", num(geometry.top + kStrip))
                   .set("width", num(width_of(pause.start, pause.end)))
                   .set("height", num(geometry.body - kStrip))
                   .set("fill", "url(#pause)")
                   .with(title(hover)) +
               "\n";
    }

    std::string warning_mark(std::size_t i) const {
        const TimelineWarning& warning = timeline_.warnings[i];
        const double x = x_of(warning.at);
        const double y = rows_[layout_.warning_row[i]].top;
        const std::string hover = std::string(warning.test) + " has been running for over " +
                                  std::to_string(warning.running_for.count()) + " seconds";
        const std::string points = num(x - 6) + "," + num(y - 2) + " " + num(x + 6) + "," +
                                   num(y - 2) + " " + num(x) + "," + num(y + 9);
        return XmlElement("polygon")
                   .set("points", points)
                   .set("fill", kWarning)
                   .set("stroke", "#795548")
                   .set("stroke-width", num(0.8))
                   .with(title(hover)) +
               "\n";
    }

    std::string interrupt_line() const {
        const double x = x_of(timeline_.end);
        return XmlElement("line")
                   .set("x1", num(x))
                   .set("y1", num(kAxisY))
                   .set("x2", num(x))
                   .set("y2", num(plot_bottom_))
                   .set("stroke", kWrong)
                   .set("stroke-width", num(1.5))
                   .set("stroke-dasharray", "6 3")
                   .empty() +
               XmlElement("text")
                   .set("x", num(x - 4))
                   .set("y", num(plot_bottom_ + 14))
                   .set("text-anchor", "end")
                   .set("fill", kWrong)
                   .with_text("interrupted") +
               "\n";
    }

    const Timeline& timeline_;
    const TimelineLayout& layout_;
    const double seconds_;
    std::vector<RowGeometry> rows_;
    std::vector<NamePlace> names_;
    double plot_bottom_ = 0;
};

}  // namespace

std::string timeline_svg(const Timeline& timeline, const TimelineLayout& layout) {
    return SvgWriter(timeline, layout).write();
}

}  // namespace harness
