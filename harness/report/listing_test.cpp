// The listing of --list, in its default and terse forms.
#include "harness/report/listing.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support/harness_run.hpp"

namespace harness {
namespace {

// The bodies are never run here; the listing uses the names.
const TestDesc kReportTests[] = {{"alpha", test_support::empty_test},
                                 {"beta", test_support::empty_test}};

TEST(Listing, DefaultAndTerseForms) {
    const std::vector<const TestDesc*> two{&kReportTests[0], &kReportTests[1]};
    // A single test checks the singular: "1 test" beside "0 benchmarks" in one line.
    const std::vector<const TestDesc*> one{&kReportTests[1]};
    const std::vector<const TestDesc*> none;
    EXPECT_EQ(listing_text(two, kDefaultForm),
              "alpha: test\nbeta: test\n\n2 tests, 0 benchmarks\n");
    EXPECT_EQ(listing_text(one, kDefaultForm), "beta: test\n\n1 test, 0 benchmarks\n");
    // With nothing listed, the counts stand alone without the empty line before them.
    EXPECT_EQ(listing_text(none, kDefaultForm), "0 tests, 0 benchmarks\n");
    EXPECT_EQ(listing_text(two, kTerseForm), "alpha: test\nbeta: test\n");
    // The terse form of nothing is no text at all, not even a newline.
    EXPECT_EQ(listing_text(none, kTerseForm), "");
}

}  // namespace
}  // namespace harness
