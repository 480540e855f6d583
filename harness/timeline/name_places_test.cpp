// The names of a row's tests as the picture places them: whatever the bars,
// every short bar has its own number, no two texts meet, the lines from the
// numbers to their bars do not cross, and bars share a label only when the
// line cannot hold one for each.
#include "harness/timeline/name_places.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "test_support/case_label.hpp"

namespace harness {
namespace {

using test_support::PrintTo;

const NameMetrics kMetrics{.key_left = 200, .key_width = 600};

struct RowCase {
    std::string label;
    std::vector<NameBar> bars;
    bool shared = false;  // some bars share a label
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
    std::vector<std::size_t> under;  // the bars whose numbers are under the row
    for (std::size_t i = 0; i < c.bars.size(); ++i) {
        SCOPED_TRACE("bar " + std::to_string(i));
        const double width = c.bars[i].end - c.bars[i].start;
        const NamePlace& place = names.places[i];
        if (static_cast<double>(c.bars[i].name_chars) * kMetrics.char_width +
                2 * kMetrics.bar_padding <=
            width) {
            EXPECT_EQ(place.spot, NameSpot::in_bar);
            continue;
        }
        EXPECT_EQ(place.number, next++);
        const double digits =
            static_cast<double>(
                NumberGroup{0, 0, place.number, place.number, 0, 0}.label().size()) *
            kMetrics.char_width;
        EXPECT_EQ(place.spot, digits + 2 * kMetrics.bar_padding <= width ? NameSpot::number_in_bar
                                                                         : NameSpot::number_under);
        if (place.spot == NameSpot::number_under) {
            under.push_back(i);
        }
    }
    EXPECT_EQ(names.key.size(), next - 7);

    // Each number under the row in exactly one label, which spans it, in
    // order; the label's line leaves the bars where they are.
    std::size_t bar = 0;
    for (std::size_t g = 0; g < names.groups.size(); ++g) {
        const NumberGroup& group = names.groups[g];
        SCOPED_TRACE("label " + group.label());
        ASSERT_LT(bar, under.size());
        EXPECT_EQ(group.first_bar, under[bar]);
        EXPECT_EQ(group.first_number, names.places[group.first_bar].number);
        EXPECT_EQ(group.last_number, names.places[group.last_bar].number);
        while (bar < under.size() && under[bar] <= group.last_bar) {
            EXPECT_EQ(names.places[under[bar]].group, g);
            ++bar;
        }
        EXPECT_EQ(under[bar - 1], group.last_bar);
        EXPECT_GE(group.bar_x, c.bars[group.first_bar].start);
        EXPECT_LE(group.bar_x, c.bars[group.last_bar].end);
        // Within the line, apart from the next label, in the same order as
        // their bars: two straight lines between the same two heights cross
        // only where their order changes.
        const double half = label_width(group, kMetrics) / 2;
        EXPECT_GE(group.label_x - half, kMetrics.key_left);
        EXPECT_LE(group.label_x + half, kMetrics.key_left + kMetrics.key_width);
        if (g + 1 < names.groups.size()) {
            const NumberGroup& next_group = names.groups[g + 1];
            EXPECT_LT(group.label_x + half,
                      next_group.label_x - label_width(next_group, kMetrics) / 2);
            EXPECT_LE(group.bar_x, next_group.bar_x);
        }
    }
    EXPECT_EQ(bar, under.size());
    const bool shared = names.groups.size() < under.size();
    EXPECT_EQ(shared, c.shared);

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
    ::testing::Values(RowCase{"wide_bars_hold_their_names", side_by_side(200, {300, 260, 400})},
                      // A thread's short tests one after another, 3 to 40 px each: most
                      // numbers fit their bars, the rest each have a label on the line.
                      RowCase{"twenty_one_short_tests_in_a_row",
                              side_by_side(500, {40, 12, 9, 30, 4, 6,  22, 3, 18, 11, 5,
                                                 26, 8,  7, 14, 3, 35, 10, 4, 19, 6})},
                      // A 4 px bar between two wide ones, and a cluster at the line's right
                      // end, whose labels move left to stay within it.
                      RowCase{"a_narrow_bar_between_wide_ones",
                              joined(side_by_side(200, {500, 4}),
                                     side_by_side(704, {92, 2, 2, 2, 2, 1}))},
                      // Bars too short to tell apart, all at one moment.
                      RowCase{"bars_at_one_moment", side_by_side(640, {0, 0, 0, 0})},
                      // More numbers than the line holds: 60 bars of 4 px want 60 labels
                      // of 20 px with their gaps on a 600 px line.
                      RowCase{"more_numbers_than_the_line_holds",
                              side_by_side(300, std::vector<double>(60, 4)), true},
                      // Two clusters far apart, each too dense: each shares its own labels.
                      RowCase{"two_dense_clusters",
                              joined(side_by_side(200, std::vector<double>(40, 1)),
                                     side_by_side(760, std::vector<double>(40, 1))),
                              true},
                      RowCase{"no_bars", {}}),
    test_support::CaseLabel());

TEST(NamePlacesShared, NeighboursShareALabelAndClustersFarApartDoNot) {
    const RowNames names = place_names(joined(side_by_side(200, std::vector<double>(40, 1)),
                                              side_by_side(760, std::vector<double>(40, 1))),
                                       1, kMetrics);
    ASSERT_EQ(names.groups.size(), 2U);
    EXPECT_EQ(names.groups[0].label(), "1\u201340");
    EXPECT_EQ(names.groups[1].label(), "41\u201380");
    EXPECT_EQ(names.groups[1].bar_x, 780);
}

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
