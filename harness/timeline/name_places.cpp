/*
 * Chooses from widths alone where each name of a row is written: in its bar, or in the key beside
 * a number. place_names fixes the numbers in one pass over the bars, then groups those under the
 * row with a growing reach until their labels fit the line. Each regrouping builds new groups, so
 * only the final ones are spread out and written back to the places. The key is laid out last.
 */
#include "harness/timeline/name_places.hpp"

#include <algorithm>
#include <ranges>

namespace harness {
namespace {

std::size_t digits(std::size_t number) {
    std::size_t count = 1;
    for (; number >= 10; number /= 10) {
        ++count;
    }
    return count;
}

double number_width(std::size_t number, const NameMetrics& metrics) {
    return static_cast<double>(digits(number)) * metrics.char_width;
}

double centre(const NameBar& bar) { return (bar.start + bar.end) / 2; }

// The bars with numbers under the row, `under` (in order), in groups of
// neighbours whose centres lie at most `reach` apart.
std::vector<NumberGroup> grouped(std::span<const NameBar> bars,
                                 const std::vector<std::size_t>& under,
                                 const std::vector<NamePlace>& places, double reach) {
    std::vector<NumberGroup> groups;
    for (std::size_t k = 0; k < under.size(); ++k) {
        const std::size_t bar = under[k];
        // Measured from the previous bar, not from the group's first, so a group can be much wider
        // than `reach`: centres at 0, 4 and 8 all join at a reach of 4.
        if (k > 0 && centre(bars[bar]) - centre(bars[under[k - 1]]) <= reach) {
            groups.back().last_bar = bar;
            groups.back().last_number = places[bar].number;
        } else {
            groups.push_back(NumberGroup{bar, bar, places[bar].number, places[bar].number, 0, 0});
        }
    }
    for (NumberGroup& group : groups) {
        group.bar_x = (bars[group.first_bar].start + bars[group.last_bar].end) / 2;
    }
    return groups;
}

// Three labels of 14 px with gaps of 6 need 54. Without groups the result would be negative, but
// place_names asks only when there are at least two.
double line_width(const std::vector<NumberGroup>& groups, const NameMetrics& metrics) {
    double width = 0;
    for (const NumberGroup& group : groups) {
        width += label_width(group, metrics) + metrics.gap;
    }
    return width - metrics.gap;
}

// Puts each label as near the middle of its bars as keeps the labels `gap`
// apart, in order, and within the line's bounds (when they fit there).
void spread(std::vector<NumberGroup>& groups, const NameMetrics& metrics) {
    const double left_end = metrics.key_left;
    const double right_end = metrics.key_left + metrics.key_width;
    double least = left_end;
    // This pass moves labels right to make room, perhaps past the right end, and the next one
    // moves them back. On a line from 0 to 100 with gaps of 6, two 14 px labels for bars at 98 go
    // to 98 and 118, then to 73 and 93.
    for (NumberGroup& group : groups) {
        const double half = label_width(group, metrics) / 2;
        group.label_x = std::max(group.bar_x, least + half);
        least = group.label_x + half + metrics.gap;
    }
    double most = right_end;
    for (NumberGroup& group : std::ranges::reverse_view(groups)) {
        const double half = label_width(group, metrics) / 2;
        group.label_x = std::min(group.label_x, most - half);
        most = group.label_x - half - metrics.gap;
    }
}

}  // namespace

std::string NumberGroup::label() const {
    return first_number == last_number
               ? std::to_string(first_number)
               : std::to_string(first_number) + "\u2013" + std::to_string(last_number);
}

// The dash is one character wide in the picture but three bytes in UTF-8, so the width cannot be
// taken from the size of label().
double label_width(const NumberGroup& group, const NameMetrics& metrics) {
    return group.first_number == group.last_number
               ? number_width(group.first_number, metrics)
               : number_width(group.first_number, metrics) + metrics.char_width +
                     number_width(group.last_number, metrics);
}

double key_entry_width(std::size_t number, std::size_t name_chars, const NameMetrics& metrics) {
    return static_cast<double>(digits(number) + 1 + name_chars) * metrics.char_width;
}

RowNames place_names(std::span<const NameBar> bars, std::size_t first_number,
                     const NameMetrics& metrics) {
    RowNames names;
    names.places.resize(bars.size());
    std::vector<std::size_t> under;  // the bars whose numbers go under the row
    std::size_t next_number = first_number;
    for (std::size_t i = 0; i < bars.size(); ++i) {
        const NameBar& bar = bars[i];
        NamePlace& place = names.places[i];
        const double width = bar.end - bar.start;
        const double name_width = static_cast<double>(bar.name_chars) * metrics.char_width;
        if (name_width + 2 * metrics.bar_padding <= width) {
            continue;  // in its bar
        }
        place.number = next_number++;
        // The number has to be known first, as its digits decide the width: with the default
        // metrics 9 fits in 15 px, while 10 needs 22.
        if (number_width(place.number, metrics) + 2 * metrics.bar_padding <= width) {
            place.spot = NameSpot::number_in_bar;
        } else {
            place.spot = NameSpot::number_under;
            under.push_back(i);
        }
        names.key.push_back(KeyPlace{i, 0, 0});
    }

    // A label for each bar when they fit on the line; else the closest
    // neighbours share one, reaching further each round, until they fit
    // (at worst, one label for all).
    double reach = -1;
    names.groups = grouped(bars, under, names.places, reach);
    // The reach goes from -1, which joins nothing, to 1, 2, 4 and so on. Bars of 4 px side by side
    // stay apart until 4, then all join. A single label ends the loop even if it is wider than the
    // line.
    while (names.groups.size() > 1 && line_width(names.groups, metrics) > metrics.key_width) {
        reach = std::max(2 * reach, 1.0);
        names.groups = grouped(bars, under, names.places, reach);
    }
    spread(names.groups, metrics);
    for (std::size_t g = 0; g < names.groups.size(); ++g) {
        for (std::size_t bar = names.groups[g].first_bar; bar <= names.groups[g].last_bar; ++bar) {
            // A group's span can take in bars whose name or number is written inside them; their
            // `group` stays 0 and has no meaning.
            if (names.places[bar].spot == NameSpot::number_under) {
                names.places[bar].group = g;
            }
        }
    }

    // The key flows along its lines in number order.
    double x = metrics.key_left;
    std::size_t line = 0;
    for (KeyPlace& entry : names.key) {
        const double width =
            key_entry_width(names.places[entry.bar].number, bars[entry.bar].name_chars, metrics);
        // An entry wider than the whole line stays at the start of its line, since wrapping it
        // would only leave an empty line above.
        if (x > metrics.key_left && x + width > metrics.key_left + metrics.key_width) {
            ++line;
            x = metrics.key_left;
        }
        entry.line = line;
        entry.x = x;
        x += width + 2 * metrics.gap;
    }
    names.key_lines = names.key.empty() ? 0 : line + 1;
    return names;
}

}  // namespace harness
