/*
 * Draws a run's timeline as one SVG document held in a string. timeline_svg() makes a writer for a
 * single call of write(), which first lets place_rows() settle where each row lies and how each
 * test is named, because the drawing methods read those results. The elements are then appended in
 * painting order, later ones lying over earlier ones. Times become horizontal positions through
 * x_of() and width_of(), while rows and nesting levels come from the layout. Text is not measured:
 * whether a name fits is decided from an assumed width per character.
 */
#include "harness/timeline/svg.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string_view>
#include <vector>

#include "harness/text/time_text.hpp"
#include "harness/text/xml_writer.hpp"
#include "harness/timeline/labels.hpp"
#include "harness/timeline/name_places.hpp"
#include "harness/timeline/picture_marks.hpp"

namespace harness {
namespace {

// Geometry, in pixels.
constexpr double kLeft = 210;        // the rows' names
// The plot has this width whatever the run's length, so the scale varies: a run of 10 s gets 120
// px per second, one of 100 s gets 12.
constexpr double kPlotWidth = 1200;  // the run's whole time
constexpr double kRight = 30;
constexpr double kAxisY = 92;      // the time axis line
constexpr double kStrip = 16;      // a test's name strip
constexpr double kLevel = 14;      // one level of nested tool runs
constexpr double kLabelLine = 16;  // one line of numbers or of the key under a row
constexpr double kFanDrop = 12;    // the height over which lines fan out to their numbers
constexpr double kRowGap = 10;
constexpr double kNameCharWidth = 7.0;  // of the 11.5 px monospace names
constexpr double kRunCharWidth = 5.5;   // of the 9 px monospace run names

constexpr std::string_view kMonospace = "DejaVu Sans Mono, Menlo, Consolas, monospace";
constexpr std::string_view kCompletion = "#1565c0";
constexpr std::string_view kSpawned = "#6a1b9a";
constexpr std::string_view kWarning = "#f9a825";
constexpr std::string_view kWrong = "#d50000";
constexpr std::string_view kKeyText = "#212121";

// The key is inset by 4 px on both sides of the plot: it starts at 214 and is 1192 wide, so it
// ends at 1406, where the plot ends at 1410.
const NameMetrics kNameMetrics{
    .char_width = kNameCharWidth, .key_left = kLeft + 4, .key_width = kPlotWidth - 8};

// A number as the picture writes every position and size: one decimal.
std::string num(double value) {
    // snprintf is given the buffer's size, so a longer number would be cut off rather than written
    // past the end.
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

// Browsers show a title element as the tooltip of the element that holds it; the hover texts below
// rely on this.
std::string title(std::string_view text) { return XmlElement("title").with_text(text); }

// A result's own colour: its bar's darker shade.
std::string_view result_color(TimelineResult result) { return test_shade(result, 0).fill; }

// A step for the time axis from 1, 2 and 5 times a power of ten that gives
// about ten ticks.
double tick_step(double seconds) {
    // The lower bound keeps log10 away from zero. For 37 s, rough is 3.7 and power is 1; the
    // factors 1 and 2 are too small, so the step is 5 and the ticks run from 0 to 35.
    const double rough = std::max(seconds, 1e-3) / 10;
    const double power = std::pow(10.0, std::floor(std::log10(rough)));
    for (const double factor : {1.0, 2.0, 5.0}) {
        if (factor * power >= rough) {
            return factor * power;
        }
    }
    // Reached when rough lies between 5 and 10 times the power: 70 s gives a rough step of 7, and
    // so a step of 10.
    return 10 * power;
}

std::string tick_label(double seconds, double step) {
    // Just enough decimals to tell neighbouring ticks apart: a step of 0.5 gives one, a step of
    // 0.02 gives two. The 1e-9 keeps a rounding error in log10 from adding a decimal when the step
    // is an exact power of ten, such as 0.01.
    const int decimals = step >= 1 ? 0 : static_cast<int>(std::ceil(-std::log10(step) - 1e-9));
    char text[32];
    std::snprintf(text, sizeof text, "%.*f s", decimals, seconds);
    return text;
}

std::string legend(bool any_cut) {
    struct Entry {
        std::string_view color;
        std::string_view label;
        std::string_view lighter = {};  // a result's second shade
    };
    // These labels and colours must agree with what the drawing methods use. The pause entry is
    // filled with the pattern that pattern() defines under the id "pause".
    const Entry entries[] = {
        {result_color(TimelineResult::ok), "ok", test_shade(TimelineResult::ok, 1).fill},
        {result_color(TimelineResult::failed), "failed",
         test_shade(TimelineResult::failed, 1).fill},
        {result_color(TimelineResult::interrupted), "interrupted",
         test_shade(TimelineResult::interrupted, 1).fill},
        {kCompletion, "tool run to completion"},
        {kSpawned, "spawned tool (poller), start to reaping"},
        {"url(#pause)", "fixed pause"},
        {kWarning, "60-second warning"}};
    std::string out = "\n";
    double x = 12;
    std::string outlines = "red outline: a run that did not exit 0, unless its test passed";
    // Dashes are explained just when the picture has some.
    if (any_cut) {
        outlines += "; dashed: cut short";
    }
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
        // The second shade covers the right half of the swatch, slightly smaller than the half so
        // that the grey outline stays visible.
        if (!entry.lighter.empty()) {
            out += XmlElement("rect")
                       .set("x", num(x + 7))
                       .set("y", num(56.25))
                       .set("width", num(6.75))
                       .set("height", num(9.5))
                       .set("fill", entry.lighter)
                       .empty();
        }
        out += XmlElement("text").set("x", num(x + 18)).set("y", num(65)).with_text(entry.label) +
               "\n";
        // Moves on by the swatch and its gap, an assumed 6.4 px per character of the label, and a
        // space before the next entry. For "ok" that is 18 + 12.8 + 16, so x goes from 12 to 58.8.
        x += 18 + static_cast<double>(entry.label.size()) * 6.4 + 16;
    }
    out += XmlElement("text")
               .set("x", num(x))
               .set("y", num(65))
               .set("fill", "#616161")
               .with_text(outlines);
    return XmlElement("g").set("font-size", num(11)).with(out + "\n") + "\n";
}

class SvgWriter {
public:
    // seconds_ is at least a millisecond, so x_of() can divide by it even when the run has no
    // length.
    SvgWriter(const Timeline& timeline, const TimelineLayout& layout)
        : timeline_(timeline),
          layout_(layout),
          seconds_(std::max(std::chrono::duration<double>(timeline.end - timeline.start).count(),
                            1e-3)) {}

    // To be called once per writer: place_rows() adds to the rows' lists of tests without clearing
    // them, so a second call would list each test twice.
    std::string write() {
        place_rows();
        // The 40 px below the rows hold the word that interrupt_line() writes there.
        const double height = plot_bottom_ + 40;
        const double width = kLeft + kPlotWidth + kRight;
        std::string body = title("native_rook: timeline of a run") + "\n";
        // Supplies the fill that the legend and the pause shades refer to by id.
        body += pattern() + "\n";
        body += XmlElement("rect")
                    .set("width", "100%")
                    .set("height", "100%")
                    .set("fill", "#ffffff")
                    .empty() +
                "\n";
        const bool any_cut = std::any_of(timeline_.runs.begin(), timeline_.runs.end(),
                                         [](const TimelineToolRun& run) { return run.cut; });
        body += heading() + legend(any_cut) + axis();
        // From here the order decides what covers what: the frames lie at the back, then come the
        // tests' bars, the pauses inside them, and the tool runs over the pauses.
        for (std::size_t row = 0; row < layout_.rows.size(); ++row) {
            body += row_frame(row);
        }
        for (std::size_t i = 0; i < timeline_.tests.size(); ++i) {
            body += test_bar(i);
        }
        for (std::size_t i = 0; i < timeline_.pauses.size(); ++i) {
            body += pause_shade(i);
        }
        // Indexed like timeline_.runs; an entry is empty for a run that belongs to no test.
        const std::vector<std::optional<std::size_t>> run_tests = tests_of_runs(timeline_);
        for (std::size_t i = 0; i < timeline_.runs.size(); ++i) {
            body += run_bar(i, run_tests[i]);
        }
        for (std::size_t i = 0; i < timeline_.warnings.size(); ++i) {
            body += warning_mark(i);
        }
        if (timeline_.interrupted) {
            body += interrupt_line();
        }
        // The names come after the bars, warnings and interrupt line so that none of these is
        // painted over the text.
        for (std::size_t i = 0; i < timeline_.tests.size(); ++i) {
            body += test_name(i);
        }
        for (std::size_t row = 0; row < layout_.rows.size(); ++row) {
            body += row_numbers(row) + row_key(row);
        }
        // The viewBox repeats the width and height, so one unit of the coordinates above is one
        // pixel at the picture's natural size.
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
    // A row from top to bottom: the band of bars, the line of numbers if any name needs one there,
    // then the key's lines. The methods that depend on names are right only once place_rows() has
    // filled it in.
    struct RowGeometry {
        double top = 0;
        double body = 0;                 // the height of the bars' band
        std::vector<std::size_t> tests;  // in time order
        // Bars in the places, groups and key are positions in `tests`, not indexes into
        // timeline_.tests; go through `tests` to reach the test itself.
        RowNames names;                  // by the row's tests
        double bar_bottom() const { return top + body; }
        // The lines fanning out to the numbers, and the numbers' line.
        double numbers() const { return names.groups.empty() ? 0 : kFanDrop + kLabelLine; }
        // The numbers and the key, under the band.
        double under() const {
            // With numbers under the band and two lines of key this is 28 + 32 + 4 = 64. The last
            // 4 px leave room below the baseline of the key's last line.
            return numbers() + static_cast<double>(names.key_lines) * kLabelLine +
                   (names.key_lines > 0 ? 4 : 0);
        }
        double bottom() const { return top + body + under(); }
    };
    // Where a test stands on its row.
    struct TestPlace {
        std::size_t position = 0;  // among the row's tests, in time order
        NamePlace name;
    };

    // In a run of 10 s, a moment 2.5 s after the start lies at 210 + 0.25 * 1200 = 510. Times
    // outside the run are not clamped and would fall outside the plot.
    double x_of(RunClock::time_point at) const {
        return kLeft +
               std::chrono::duration<double>(at - timeline_.start).count() / seconds_ * kPlotWidth;
    }
    // At least one pixel, so that something too short for the scale can still be seen. A bar's
    // right edge is therefore its x plus this width, which may lie beyond x_of(end).
    double width_of(RunClock::time_point start, RunClock::time_point end) const {
        return std::max(x_of(end) - x_of(start), 1.0);
    }

    // Decides each row's height: its bars, then the lines of numbers and of
    // the key that the names too long for their bars need.
    void place_rows() {
        // Sized up front because both vectors are filled by index, and the tests arrive in the
        // timeline's order rather than row by row.
        rows_.resize(layout_.rows.size());
        places_.resize(timeline_.tests.size());
        for (std::size_t i = 0; i < timeline_.tests.size(); ++i) {
            rows_[layout_.test_row[i]].tests.push_back(i);
        }
        // The first row starts 8 px under the axis; interrupt_line() bridges that same distance.
        double top = kAxisY + 8;
        // Carried from row to row, so a number is not used again further down: if the first row's
        // key has three entries, the next row starts at 4.
        std::size_t next_number = 1;
        for (std::size_t row = 0; row < layout_.rows.size(); ++row) {
            RowGeometry& geometry = rows_[row];
            geometry.top = top;
            // Two levels of tool runs give 16 + 28 + 4 = 48. A row without tool runs, with no
            // levels, would still have its name strip and 4 px.
            geometry.body = kStrip + static_cast<double>(layout_.rows[row].levels) * kLevel + 4;
            std::vector<std::size_t>& tests = geometry.tests;
            // The position in this order is what the names and shades go by. Tests with the same
            // start may come out in either order.
            std::sort(tests.begin(), tests.end(), [&](std::size_t a, std::size_t b) {
                return timeline_.tests[a].start < timeline_.tests[b].start;
            });
            std::vector<NameBar> bars;
            for (const std::size_t i : tests) {
                const TimelineTest& test = timeline_.tests[i];
                // The right edge is computed as test_bar() draws it, minimum width included, so
                // the names are fitted to the real bars.
                bars.push_back(NameBar{x_of(test.start),
                                       x_of(test.start) + width_of(test.start, test.end),
                                       test.name.size()});
            }
            geometry.names = place_names(bars, next_number, kNameMetrics);
            next_number += geometry.names.key.size();
            for (std::size_t position = 0; position < tests.size(); ++position) {
                // Stored by the test's index in the timeline, which undoes the sort: the drawing
                // methods start from that index.
                places_[tests[position]] = TestPlace{position, geometry.names.places[position]};
            }
            // Needs names to be set, since the numbers and key add to the row's height.
            top = geometry.bottom() + kRowGap;
        }
        // Includes the gap after the last row. The axis' tick lines end here, and the height of
        // the picture is counted from here.
        plot_bottom_ = top;
    }

    static std::string pattern() {
        // The tile is a grey square with a vertical line at its left edge. Repeated and turned by
        // 45 degrees, it gives slanted stripes.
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
        // userSpaceOnUse measures the tile in the picture's units, so the stripes are equally wide
        // in a short pause and a long one.
        return XmlElement("defs").with(XmlElement("pattern")
                                           .set("id", "pause")
                                           .set("width", num(6))
                                           .set("height", num(6))
                                           .set("patternUnits", "userSpaceOnUse")
                                           .set("patternTransform", "rotate(45)")
                                           .with(tile));
    }

    std::string heading() const {
        std::string summary = std::to_string(timeline_.passed) + " ok, " +
                              std::to_string(timeline_.failed) + " failed";
        // Passed and failed counts are ready in the timeline, but this one is counted here. In an
        // interrupted run it is written even when it is 0.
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
                   .set("class", "title")
                   .with_text(picture_title(timeline_)) +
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
        // Each tick is computed from its number instead of by adding up steps, so rounding errors
        // do not pile up along the axis.
        for (long tick = 0;; ++tick) {
            const double at = static_cast<double>(tick) * step;
            // The small tolerance keeps a tick that belongs exactly at the run's end but came out
            // a hair beyond it. A run of 10 s with a step of 1 gets 11 ticks, 0 and 10 included.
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
        // Ends 24 px left of the plot, which leaves room for the first tick's label, centred on
        // the plot's left edge.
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
        // Covers the numbers and key as well as the bars, so the background shows which row they
        // belong to. The gap between rows is left out.
        const double height = geometry.body + geometry.under();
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
        // The shade goes by the test's place in time on its row, not by its index in the timeline.
        // The band and its outline keep the result's own colour instead.
        const TestShade shade = test_shade(test.result, places_[i].position);
        const double x = x_of(test.start);
        const double width = width_of(test.start, test.end);
        std::string hover = std::string(test.name) + "\n" + std::string(result_word(test.result)) +
                            ", " + three_decimal_seconds(test.end - test.start) + " s";
        if (test.result == TimelineResult::failed) {
            hover += "\n" + test.failure;
        }
        // Faint and as high as the row's whole band, so that the tool runs drawn over it later
        // stand out and can be seen to lie within the test.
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
                                      .set("fill", shade.fill)
                                      .empty();
        // One title in a group around both rectangles gives the strip and the band the same hover
        // text.
        return XmlElement("g").with(title(hover) + band + strip) + "\n";
    }

    // The baseline of the numbers' line under a row, and of a key's line.
    static double numbers_baseline(const RowGeometry& geometry) {
        // 24 px under the bars: the fan's 12 and the line's 16, less 4 so that the text stands a
        // little above the line's bottom.
        return geometry.bar_bottom() + kFanDrop + kLabelLine - 4;
    }
    static double key_baseline(const RowGeometry& geometry, std::size_t line) {
        return geometry.bar_bottom() + geometry.numbers() +
               static_cast<double>(line + 1) * kLabelLine;
    }

    // A test's name in its bar, or its number: in the bar, or under the row
    // with a line up to the bar.
    std::string test_name(std::size_t i) const {
        const TimelineTest& test = timeline_.tests[i];
        const TestPlace& place = places_[i];
        const RowGeometry& geometry = rows_[layout_.test_row[i]];
        const TestShade shade = test_shade(test.result, place.position);
        // The font is the same for a name and a number; the cases add position, colour and text.
        XmlElement text("text");
        text.set("font-family", kMonospace).set("font-size", num(11.5));
        switch (place.name.spot) {
            case NameSpot::in_bar:
                return text.set("x", num(x_of(test.start) + 4))
                           .set("y", num(geometry.top + 12))
                           .set("fill", shade.text)
                           .with_text(test.name) +
                       "\n";
            case NameSpot::number_in_bar:
                return text.set("x", num(x_of(test.start) + width_of(test.start, test.end) / 2))
                           .set("y", num(geometry.top + 12))
                           .set("text-anchor", "middle")
                           .set("fill", shade.text)
                           .with_text(std::to_string(place.name.number)) +
                       "\n";
            // Nothing is drawn here, so the result is empty; row_numbers() draws one label for the
            // whole group.
            case NameSpot::number_under: break;  // with its group's label
        }
        return {};
    }

    // The labels on the numbers' line, each with a line up to its bar, or to
    // a bracket over the bars it stands for; in the colour of the worst
    // result among them (failed, then interrupted), so that a failed test
    // stays red in a shared label.
    std::string row_numbers(std::size_t row) const {
        const RowGeometry& geometry = rows_[row];
        const double bottom = geometry.bar_bottom();
        std::string out;
        for (const NumberGroup& group : geometry.names.groups) {
            std::string hover;
            TimelineResult result = TimelineResult::ok;
            // Both ends are included, and a group of a single bar has them equal.
            for (std::size_t bar = group.first_bar; bar <= group.last_bar; ++bar) {
                const std::size_t number = places_[geometry.tests[bar]].name.number;
                if (number == 0) {
                    continue;  // a bar with its name in it, between two of the group's
                }
                const TimelineTest& test = timeline_.tests[geometry.tests[bar]];
                hover += (hover.empty() ? "" : "\n") + std::to_string(number) + " " + test.name;
                // Interrupted replaces ok alone, while failed replaces anything. For ok,
                // interrupted, failed, interrupted the result becomes interrupted, then failed,
                // and stays so.
                if (test.result == TimelineResult::failed ||
                    (test.result == TimelineResult::interrupted && result == TimelineResult::ok)) {
                    result = test.result;
                }
            }
            const std::string_view color = result_color(result);
            std::string inner = title(hover);
            double from_y = bottom;
            // A group of several bars gets a bracket 3 px under them, from the first bar's left
            // edge to the last one's right edge. The line to the label then starts from the
            // bracket rather than from the bars.
            if (group.first_bar != group.last_bar) {
                const TimelineTest& first = timeline_.tests[geometry.tests[group.first_bar]];
                const TimelineTest& last = timeline_.tests[geometry.tests[group.last_bar]];
                const double left = x_of(first.start);
                const double right = x_of(last.start) + width_of(last.start, last.end);
                from_y = bottom + 3;
                // The path goes down at the left edge, across, and back up at the right edge.
                inner += XmlElement("path")
                             .set("d", "M" + num(left) + "," + num(bottom) + " V" + num(from_y) +
                                           " H" + num(right) + " V" + num(bottom))
                             .set("fill", "none")
                             .set("stroke", color)
                             .empty();
            }
            // Slants from the bars to where the label found room; bar_x and label_x differ when
            // the label had to move aside.
            inner += XmlElement("line")
                         .set("x1", num(group.bar_x))
                         .set("y1", num(from_y))
                         .set("x2", num(group.label_x))
                         .set("y2", num(bottom + kFanDrop))
                         .set("stroke", color)
                         .empty();
            inner += XmlElement("text")
                         .set("x", num(group.label_x))
                         .set("y", num(numbers_baseline(geometry)))
                         .set("text-anchor", "middle")
                         .set("font-family", kMonospace)
                         .set("font-size", num(11.5))
                         .set("font-weight", "bold")
                         .set("fill", color)
                         .with_text(group.label());
            out += XmlElement("g").with(inner) + "\n";
        }
        return out;
    }

    // The row's key: each number with the name it stands for.
    std::string row_key(std::size_t row) const {
        const RowGeometry& geometry = rows_[row];
        std::string out;
        for (const KeyPlace& entry : geometry.names.key) {
            // The key names a position on the row; this turns it into the timeline's index, by
            // which places_ is ordered.
            const std::size_t i = geometry.tests[entry.bar];
            const TimelineTest& test = timeline_.tests[i];
            const std::string number = std::to_string(places_[i].name.number);
            const double baseline = key_baseline(geometry, entry.line);
            const std::string_view color = result_color(test.result);
            out += XmlElement("text")
                       .set("x", num(entry.x))
                       .set("y", num(baseline))
                       .set("font-family", kMonospace)
                       .set("font-size", num(11.5))
                       .with(XmlElement("tspan")
                                 .set("font-weight", "bold")
                                 .set("fill", color)
                                 .with_text(number) +
                             XmlElement("tspan")
                                 .set("dx", num(kNameCharWidth))
                                 .set("fill", test.result == TimelineResult::ok ? kKeyText : color)
                                 .with_text(test.name)) +
                   "\n";
        }
        return out;
    }

    std::string run_bar(std::size_t i, std::optional<std::size_t> test) const {
        const TimelineToolRun& run = timeline_.runs[i];
        const TimelinePlace& place = layout_.run_place[i];
        const RowGeometry& geometry = rows_[place.row];
        const double x = x_of(run.start);
        const double width = width_of(run.start, run.end);
        // On a row whose top is 100, level 0 starts at 118 and level 1 at 132. The bars are 11 px
        // high, which leaves 3 px between levels.
        const double y = geometry.top + kStrip + 2 + static_cast<double>(place.level) * kLevel;
        std::string hover = run.command_line + "\n" + run_ending(run, timeline_.interrupted) +
                            "\n" + (run.background ? "spawned" : "run to completion") + ", " +
                            three_decimal_seconds(run.end - run.start) + " s";
        // The pid is left out unless it is positive, as a recorded start holds -1 until it is
        // given one.
        if (run.pid > 0) {
            hover += ", pid " + std::to_string(run.pid);
        }
        // This asks whether a size is known, not whether it is above zero: an empty output is
        // still reported as 0 bytes.
        if (run.stdout_bytes) {
            hover += "\nstdout: " + std::to_string(*run.stdout_bytes) + " bytes";
        }
        if (run.stderr_bytes) {
            hover += "\nstderr: " + std::to_string(*run.stderr_bytes) + " bytes";
        }
        XmlElement bar("rect");
        bar.set("class", "tool-run")
            .set("x", num(x))
            .set("y", num(y))
            .set("width", num(width))
            .set("height", num(kLevel - 3))
            .set("rx", num(2));
        bar.set("fill", run.background ? kSpawned : kCompletion);
        // The outline depends on the run's test as well, since a run that did not exit 0 is no
        // fault when its test passed. A run without a test passes null.
        switch (run_outline(run, test ? &timeline_.tests[*test] : nullptr)) {
            case RunOutline::none: break;
            case RunOutline::fault: bar.set("stroke", kWrong).set("stroke-width", num(1.5)); break;
            case RunOutline::cut:
                bar.set("stroke", result_color(TimelineResult::interrupted))
                    .set("stroke-width", num(1.5))
                    .set("stroke-dasharray", "4 2");
                break;
        }
        std::string inner = title(hover) + bar.empty();
        // The name needs 3 px on either side: 10 characters take 10 * 5.5 + 6 = 61 px. In a
        // narrower bar it is left out, and the command line in the hover text has to do.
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
        // Gives both the length asked for and the time it really took, which can differ.
        const std::string hover = "fixed pause of " + trimmed_milliseconds(pause.planned) +
                                  " ms: " + three_decimal_seconds(pause.end - pause.start) + " s" +
                                  (pause.cut ? " until the end" : "");
        // Starts below the name strip, so that the shading leaves the test's name readable, and
        // reaches down to the band's end.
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
        // A triangle pointing down, 12 px wide, with its tip at the moment of the warning. It
        // begins 2 px above the row and reaches 9 px into it.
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

    // A dashed line at the interrupt, down the rows' bars only, so that it
    // crosses no number or key under a row.
    std::string interrupt_line() const {
        // seconds_ is measured up to this same end, so for a run of at least a millisecond the
        // line stands at the plot's right edge, 1410.
        const double x = x_of(timeline_.end);
        const auto segment = [&](double from, double to) {
            return XmlElement("line")
                .set("x1", num(x))
                .set("y1", num(from))
                .set("x2", num(x))
                .set("y2", num(to))
                .set("stroke", kWrong)
                .set("stroke-width", num(1.5))
                .set("stroke-dasharray", "6 3")
                .empty();
        };
        // Joins the axis to the first row, whose top is 8 px below it.
        std::string out = segment(kAxisY, kAxisY + 8);
        for (const RowGeometry& geometry : rows_) {
            out += segment(geometry.top, geometry.top + geometry.body);
        }
        // The word goes under the last row and ends 4 px left of the line, which keeps it inside
        // the picture although the line stands at the plot's edge.
        return out +
               XmlElement("text")
                   .set("x", num(x - 4))
                   .set("y", num(plot_bottom_ + 14))
                   .set("text-anchor", "end")
                   .set("fill", kWrong)
                   .with_text("interrupted") +
               "\n";
    }

    // The timeline and layout are referred to, not copied, so they must outlive the writer. They
    // must also belong together, because the layout's entries are looked up by the timeline's
    // indexes.
    const Timeline& timeline_;
    const TimelineLayout& layout_;
    const double seconds_;
    // One for each row of the layout, in the same order; empty until place_rows() has run.
    std::vector<RowGeometry> rows_;
    std::vector<TestPlace> places_;  // by test
    double plot_bottom_ = 0;
};

}  // namespace

std::string timeline_svg(const Timeline& timeline, const TimelineLayout& layout) {
    // The writer lasts just for this expression, which is why it can hold references to the
    // arguments.
    return SvgWriter(timeline, layout).write();
}

}  // namespace harness
