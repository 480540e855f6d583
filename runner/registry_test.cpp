/*
 * Checks the constant registry against a written-out list of names and against the text of the
 * scenario source. The first test pins the full list and its order, the second maps each span back
 * to the characters it covers, and the third sorts by start line to pin the tests that stand first
 * and last in the source. They share no state beyond the registry, which they only read.
 */
#include "runner/registry.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support/file_text.hpp"
#include "test_support/scenario_source.hpp"

namespace {

TEST(Registry, HoldsTheScenarioTestsInByteOrderOfTheirNames) {
    const std::vector<std::string_view> expected = {
        "deferred_send_does_not_wake_idle_poll",
        "native_cleanup_session_empty",
        "native_deliver",
        "native_deliver_no_target",
        "native_deliver_with_both_args_backward_compat",
        "native_deliver_without_from_arg_resolution_error",
        "native_list_empty",
        "native_live_commune_with_explicit_id",
        "native_live_commune_without_self_id_resolution_error",
        "native_live_psyche_download_without_self_id_resolution_error",
        "native_live_signoff_with_true_as_first_arg",
        "native_poll_and_deliver",
        "native_reboot_without_id_resolution_error",
        "native_reply",
        "native_reply_without_my_id_resolution_error",
        "native_send_without_from_resolution_error",
        "native_session_resume_empty",
        "native_session_resume_skip_worker",
        "native_setup",
        "native_spool_fallback",
        "native_stop_all",
        "native_stop_nonexistent",
    };
    std::vector<std::string_view> names;
    for (const auto& test : runner::registry()) {
        names.push_back(test.name);
    }
    // Comparing whole vectors catches a missing, extra or misplaced name alike.
    EXPECT_EQ(names, expected);
}

TEST(Registry, EverySpanCoversExactlyTheTestNameInTheSource) {
    const auto lines = test_support::lines_of(test_support::scenario_source());
    ASSERT_FALSE(lines.empty()) << test_support::scenario_source_path() << " is empty";
    for (const auto& test : runner::registry()) {
        SCOPED_TRACE(std::string(test.name));
        const auto& span = test.span;
        EXPECT_EQ(span.file, "tests/native_rook.cpp");
        EXPECT_EQ(span.end_line, span.start_line);
        // The end column is exclusive: "native_setup" has 12 characters, so from column 6 it would
        // end at column 18.
        EXPECT_EQ(span.end_column, span.start_column + test.name.size());
        ASSERT_GE(span.start_line, 1u);
        // Lines count from 1. Both bounds are asserted, not just expected, because the next line
        // indexes with this number.
        ASSERT_LE(span.start_line, lines.size());
        const std::string& line = lines[span.start_line - 1];
        // Columns count from 1 too, so 0 would leave no valid offset for substr.
        ASSERT_GE(span.start_column, 1u);
        EXPECT_EQ(line.substr(span.start_column - 1, test.name.size()), test.name) << line;
        // The name ends there: the parameter list follows at once.
        EXPECT_EQ(line.substr(span.end_column - 1, 2), "()") << line;
        EXPECT_NE(test.entry, nullptr);
        EXPECT_FALSE(test.ignored);
        EXPECT_FALSE(test.should_fail);
        EXPECT_EQ(test.kind, harness::TestKind::integration);
    }
}

TEST(Registry, TestsStandInTheSourceInTheOrderOfTheirStartLines) {
    std::vector<std::pair<unsigned, std::string_view>> by_line;
    for (const auto& test : runner::registry()) {
        by_line.emplace_back(test.span.start_line, test.name);
    }
    std::sort(by_line.begin(), by_line.end());
    // Stops here on a wrong count, since front() and back() must not be called on an empty vector.
    ASSERT_EQ(by_line.size(), 22u);
    EXPECT_EQ(by_line.front().second, "native_list_empty");
    EXPECT_EQ(by_line.back().second, "native_live_signoff_with_true_as_first_arg");
}

}  // namespace
