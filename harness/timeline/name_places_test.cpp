// The names of a row's tests as the picture places them: whatever the bars,
// every short bar has its own number, no two texts meet, and every line from
// a number to its bar goes straight up past every other number.
#include "harness/timeline/name_places.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "testing/case_label.hpp"

namespace harness {
namespace {

using test_support::PrintTo;

const NameMetrics kMetrics{.key_left = 200, .key_width = 600};

struct Box {
    double left = 0;
    double right = 0;
};

struct RowCase {
    std::string label;
    std::vector<NameBar> bars;
    std::size_t most_number_lines = 0;
};

// Bars one after another from `start`, each `width` wide, with names of
// `name_chars` characters.
std::vector<NameBar> side_by_side(double start, std::vector<double> widths,
                                  std::size_t name_chars = 30) {
    std::vector<NameBar> bars;
    for (const double width : widths) {
        bars.push_back(NameBar{start, start + width, name_chars});
        start += width;
    }
    return bars;
}

std::vector<NameBar> joined(std::vector<NameBar> a, const std::vector<NameBar>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class NamePlaces : public ::testing::TestWithParam<RowCase> {};

TEST_P(NamePlaces, EveryShortBarHasItsNumberAndNoTextOrLineMeetsAnother) {
    const RowCase& c = GetParam();
    const RowNames names = place_names(c.bars, 7, kMetrics);
    ASSERT_EQ(names.places.size(), c.bars.size());

    // Numbers from 7 in time order, for exactly the bars too short for their
    // names; the key lists each once.
    std::size_t next = 7;
    std::vector<std::vector<Box>> boxes(names.number_lines);
    std::vector<double> leaders;
    for (std::size_t i = 0; i < c.bars.size(); ++i) {
        SCOPED_TRACE("bar " + std::to_string(i));
        const NameBar& bar = c.bars[i];
        const NamePlace& place = names.places[i];
        const double width = bar.end - bar.start;
        const double name_width = static_cast<double>(bar.name_chars) * kMetrics.char_width;
        if (name_width + 2 * kMetrics.bar_padding <= width) {
            EXPECT_EQ(place.spot, NameSpot::in_bar);
            continue;
        }
        EXPECT_EQ(place.number, next++);
        const double digits_width = number_width(place.number, kMetrics);
        if (place.spot == NameSpot::number_in_bar) {
            EXPECT_LE(digits_width + 2 * kMetrics.bar_padding, width);
            continue;
        }
        ASSERT_EQ(place.spot, NameSpot::number_under);
        ASSERT_LT(place.line, names.number_lines);
        EXPECT_GT(digits_width + 2 * kMetrics.bar_padding, width);
        // The line up to the bar starts on the bar, or as near as bars too
        // short to tell apart allow.
        EXPECT_GE(place.leader_x, bar.start);
        EXPECT_LE(place.leader_x, bar.end + 3 * kMetrics.leader_spacing);
        boxes[place.line].push_back(Box{place.leader_x - 1 - digits_width, place.leader_x - 1});
        leaders.push_back(place.leader_x);
    }
    EXPECT_EQ(names.key.size(), next - 7);

    // Apart on each line.
    for (const auto& line : boxes) {
        for (std::size_t a = 0; a < line.size(); ++a) {
            for (std::size_t b = a + 1; b < line.size(); ++b) {
                EXPECT_TRUE(line[a].right < line[b].left || line[b].right < line[a].left)
                    << line[a].left << ".." << line[a].right << " meets " << line[b].left << ".."
                    << line[b].right;
            }
        }
    }
    // Each vertical line passes by every number on the lines above its own.
    for (std::size_t i = 0; i < c.bars.size(); ++i) {
        const NamePlace& place = names.places[i];
        if (place.spot != NameSpot::number_under) {
            continue;
        }
        for (std::size_t above = 0; above < place.line; ++above) {
            for (const Box& box : boxes[above]) {
                EXPECT_FALSE(box.left <= place.leader_x && place.leader_x <= box.right)
                    << "the line of number " << place.number << " at " << place.leader_x
                    << " passes through a number on line " << above;
            }
        }
    }
    // Vertical lines in distinct places never cross.
    EXPECT_EQ(std::set<double>(leaders.begin(), leaders.end()).size(), leaders.size());
    EXPECT_LE(names.number_lines, c.most_number_lines);

    // The key's entries meet neither each other nor the key's right edge.
    for (std::size_t a = 0; a < names.key.size(); ++a) {
        const KeyPlace& entry = names.key[a];
        EXPECT_LT(entry.line, names.key_lines);
        const double right = entry.x + key_entry_width(names.places[entry.bar].number,
                                                       c.bars[entry.bar].name_chars, kMetrics);
        EXPECT_LE(right, kMetrics.key_left + kMetrics.key_width);
        if (a + 1 < names.key.size() && names.key[a + 1].line == entry.line) {
            EXPECT_LT(right, names.key[a + 1].x);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NamePlaces,
    ::testing::Values(
        RowCase{"wide_bars_hold_their_names", side_by_side(200, {300, 260, 400}), 0},
        // A thread's short tests one after another, 3 to 40 px each: most
        // numbers fit their bars, the rest take few lines.
        RowCase{"twenty_one_short_tests_in_a_row",
                side_by_side(500, {40, 12, 9, 30, 4, 6,  22, 3, 18, 11, 5,
                                   26, 8,  7, 14, 3, 35, 10, 4, 19, 6}),
                4},
        // A 4 px bar between two wide ones, and a cluster at the right edge.
        RowCase{"a_narrow_bar_between_wide_ones",
                joined(side_by_side(200, {500, 4}), side_by_side(704, {300, 2, 2, 2, 2, 1})), 5},
        // Bars too short to tell apart, all at one moment.
        RowCase{"bars_at_one_moment", side_by_side(640, {0, 0, 0, 0}), 4},
        RowCase{"no_bars", {}, 0}),
    test_support::CaseLabel());

TEST(NamePlacesKey, WrapsToItsWidthAndNumbersFollowTheFirst) {
    // Twelve 2 px bars with 30-character names: entries of 33 characters,
    // 231 px, two to a 600 px line.
    const RowNames names = place_names(side_by_side(300, std::vector<double>(12, 2)), 10, kMetrics);
    ASSERT_EQ(names.key.size(), 12U);
    EXPECT_EQ(names.key_lines, 6U);
    EXPECT_EQ(names.places[0].number, 10U);
    EXPECT_EQ(names.places[11].number, 21U);
    EXPECT_EQ(names.key[2].line, 1U);
    EXPECT_EQ(names.key[2].x, kMetrics.key_left);
}

}  // namespace
}  // namespace harness
