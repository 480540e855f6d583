#include "harness/timeline/name_places.hpp"

#include <algorithm>

namespace harness {
namespace {

std::size_t digits(std::size_t number) {
    std::size_t count = 1;
    for (; number >= 10; number /= 10) {
        ++count;
    }
    return count;
}

struct Box {
    double left = 0;
    double right = 0;
};

// The lines of numbers under a row: the numbers on each, and the vertical
// lines that pass through each on their way to a number further down.
class NumberLines {
public:
    explicit NumberLines(double gap) : gap_(gap) {}

    // Places a number that ends just left of its vertical line at `leader_x`,
    // on the first line where it meets no other number and covers no other
    // vertical line. Numbers come in the order of their vertical lines, left
    // to right, so each vertical line passes by every number placed before:
    // those all end left of it. A new line therefore always takes the number.
    std::size_t place(const Box& box, double leader_x) {
        std::size_t line = 0;
        while (line < boxes_.size() && !fits(line, box)) {
            ++line;
        }
        if (line == boxes_.size()) {
            boxes_.resize(line + 1);
            leaders_.resize(line + 1);
        }
        boxes_[line].push_back(box);
        for (std::size_t above = 0; above < line; ++above) {
            leaders_[above].push_back(leader_x);
        }
        return line;
    }

    std::size_t count() const { return boxes_.size(); }

private:
    bool fits(std::size_t line, const Box& box) const {
        const bool meets_a_number =
            std::any_of(boxes_[line].begin(), boxes_[line].end(), [&](const Box& placed) {
                return box.left < placed.right + gap_ && placed.left < box.right + gap_;
            });
        const bool covers_a_leader = std::any_of(
            leaders_[line].begin(), leaders_[line].end(),
            [&](double x) { return box.left - gap_ / 2 < x && x < box.right + gap_ / 2; });
        return !meets_a_number && !covers_a_leader;
    }

    const double gap_;
    std::vector<std::vector<Box>> boxes_;
    std::vector<std::vector<double>> leaders_;
};

}  // namespace

double number_width(std::size_t number, const NameMetrics& metrics) {
    return static_cast<double>(digits(number)) * metrics.char_width;
}

double key_entry_width(std::size_t number, std::size_t name_chars, const NameMetrics& metrics) {
    return static_cast<double>(digits(number) + 1 + name_chars) * metrics.char_width;
}

RowNames place_names(std::span<const NameBar> bars, std::size_t first_number,
                     const NameMetrics& metrics) {
    RowNames names;
    names.places.resize(bars.size());
    NumberLines lines(metrics.gap);
    std::size_t next_number = first_number;
    // Each vertical line lies right of the one before, by at least the
    // spacing: bars too short to tell apart push theirs a little right.
    double last_leader = -1e300;
    for (std::size_t i = 0; i < bars.size(); ++i) {
        const NameBar& bar = bars[i];
        NamePlace& place = names.places[i];
        const double width = bar.end - bar.start;
        const double name_width = static_cast<double>(bar.name_chars) * metrics.char_width;
        if (name_width + 2 * metrics.bar_padding <= width) {
            continue;  // in its bar
        }
        place.number = next_number++;
        const double text_width = number_width(place.number, metrics);
        if (text_width + 2 * metrics.bar_padding <= width) {
            place.spot = NameSpot::number_in_bar;
        } else {
            place.spot = NameSpot::number_under;
            place.leader_x =
                std::max((bar.start + bar.end) / 2, last_leader + metrics.leader_spacing);
            last_leader = place.leader_x;
            const Box box{place.leader_x - 1 - text_width, place.leader_x - 1};
            place.line = lines.place(box, place.leader_x);
        }
        names.key.push_back(KeyPlace{i, 0, 0});
    }
    names.number_lines = lines.count();

    // The key flows along its lines in number order.
    double x = metrics.key_left;
    std::size_t line = 0;
    for (KeyPlace& entry : names.key) {
        const double width =
            key_entry_width(names.places[entry.bar].number, bars[entry.bar].name_chars, metrics);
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
