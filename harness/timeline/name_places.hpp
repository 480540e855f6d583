// Where the picture of a timeline writes the names of the tests of one row,
// so that a reader can tell which name belongs to which bar however short the
// tests are. A name that fits in its bar is written there. A bar too short
// for its name gets a number, and the row's key, under the row, pairs each
// number with its name; the number is written in the bar when it fits there,
// else on a line under the row, just left of a vertical line that goes
// straight up to the bar. No number or key entry meets another, and no such
// line passes through a number, so lines never cross and never lead to a
// neighbour's bar.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

namespace harness {

// The sizes of the texts, in pixels.
struct NameMetrics {
    double char_width = 7.0;      // of a name or a number (monospace)
    double bar_padding = 4.0;     // on each side of a text in a bar
    double gap = 6.0;             // between two texts on one line
    double leader_spacing = 3.0;  // between two vertical lines
    double key_left = 0;          // where the key's lines begin
    double key_width = 1000;      // how wide they may run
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
    // For a number under the row: its line (0: the first under the row) and
    // the x of the vertical line that joins it to its bar; the number ends
    // just left of it.
    std::size_t line = 0;
    double leader_x = 0;
};

// One entry of the key: "NUMBER NAME", starting at `x` on key line `line`.
struct KeyPlace {
    std::size_t bar = 0;  // which of the row's bars
    std::size_t line = 0;
    double x = 0;
};

struct RowNames {
    std::vector<NamePlace> places;  // by bar
    std::size_t number_lines = 0;   // lines of numbers under the row
    std::vector<KeyPlace> key;      // in number order
    std::size_t key_lines = 0;      // lines of the key, under the numbers
};

// Places the names of one row's bars, which must be in time order and must
// not overlap but for rounding. Numbers count on from `first_number`.
RowNames place_names(std::span<const NameBar> bars, std::size_t first_number,
                     const NameMetrics& metrics);

// The width of a number written under a row, and of a key entry.
double number_width(std::size_t number, const NameMetrics& metrics);
double key_entry_width(std::size_t number, std::size_t name_chars, const NameMetrics& metrics);

}  // namespace harness
