// Where the picture of a timeline writes the names of the tests of one row,
// so that a reader can tell which name belongs to which bar however short the
// tests are. A name that fits in its bar is written there. A bar too short
// for its name gets a number, and the row's key, under the row, pairs each
// number with its name. The number is written in the bar when it fits there;
// else on one line under the row, as near its bar as the others allow, with a
// line up to its bar. The numbers keep the order of their bars, so the lines
// fan out without crossing. Where the line cannot hold a number for each such
// bar, neighbouring bars share one label, their first and last numbers
// ("12–31"), under a bracket that spans them: the closest first, as few as
// make the numbers fit. No two numbers or key entries meet.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

namespace harness {

// The sizes of the texts, in pixels.
struct NameMetrics {
    double char_width = 7.0;   // of a name or a number (monospace)
    double bar_padding = 4.0;  // on each side of a text in a bar
    double gap = 6.0;          // between two texts on one line
    double key_left = 0;       // where the numbers' line and the key's lines begin
    double key_width = 1000;   // how wide they may run
};

// A test's bar on its row, in pixels.
struct NameBar {
    double start = 0;
    double end = 0;
    std::size_t name_chars = 0;
};

enum class NameSpot {
    in_bar,         // the whole name in the bar
    number_in_bar,  // the number in the bar, the name in the key
    number_under,   // the number under the row, the name in the key
};

struct NamePlace {
    NameSpot spot = NameSpot::in_bar;
    std::size_t number = 0;  // 0 for a name in its bar
    std::size_t group = 0;   // for a number under the row: its label's group
};

// One label on the numbers' line under a row: a bar's number, or the first
// and last numbers of neighbouring bars.
struct NumberGroup {
    std::size_t first_bar = 0;  // of the row's bars, in order
    std::size_t last_bar = 0;
    std::size_t first_number = 0;
    std::size_t last_number = 0;
    double bar_x = 0;    // where its line leaves the bars: the middle of their span
    double label_x = 0;  // the middle of its label

    // "12", or "12–31".
    std::string label() const;
};

// One entry of the key: "NUMBER NAME", starting at `x` on key line `line`.
struct KeyPlace {
    std::size_t bar = 0;  // which of the row's bars
    std::size_t line = 0;
    double x = 0;
};

struct RowNames {
    std::vector<NamePlace> places;    // by bar
    std::vector<NumberGroup> groups;  // left to right, on the numbers' line
    std::vector<KeyPlace> key;        // in number order
    std::size_t key_lines = 0;        // lines of the key, under the numbers' line
};

// Places the names of one row's bars, which must be in time order and must
// not overlap but for rounding. Numbers count on from `first_number`.
RowNames place_names(std::span<const NameBar> bars, std::size_t first_number,
                     const NameMetrics& metrics);

// The width of a label on the numbers' line, and of a key entry.
double label_width(const NumberGroup& group, const NameMetrics& metrics);
double key_entry_width(std::size_t number, std::size_t name_chars, const NameMetrics& metrics);

}  // namespace harness
