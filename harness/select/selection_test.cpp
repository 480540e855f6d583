/*
 * Checks test selection through real command lines: each case's arguments go through the option
 * parser, and the resulting options drive the selecting code. One table runs against the real
 * registry's names and checks order and counts. A second uses a small registry with an ignored
 * test and also checks which selected tests are reported as ignored.
 */
#include "harness/select/selection.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "harness/cli/option_parser.hpp"
#include "test_support/harness_run.hpp"

namespace harness {
namespace {

constexpr auto& kRegistry = test_support::kRealRegistryNames;
// Checked at compile time, because the expected lists below are written in name order and compared
// element by element with a selection in registry order.
static_assert(is_strictly_sorted_by_name(kRegistry));

Options options_from(const std::vector<std::string>& args) {
    auto parsed = parse_options(args);
    if (!parsed) {
        // ADD_FAILURE does not end the test, so a case whose arguments fail to parse is marked
        // failed and goes on with default options.
        ADD_FAILURE() << parsed.error().message();
        return {};
    }
    return std::move(parsed).value();
}

std::vector<std::string_view> names_of(const Selection& selection) {
    std::vector<std::string_view> names;
    names.reserve(selection.tests.size());
    for (const TestDesc* test : selection.tests) {
        names.push_back(test->name);
    }
    return names;
}

// Walks the registry rather than `dropped`, so the result is in registry order however the dropped
// names are listed. A misspelled dropped name removes nothing, which leaves the expected list too
// long and makes its case fail.
std::vector<std::string_view> all_names_except(const std::vector<std::string_view>& dropped) {
    std::vector<std::string_view> names;
    for (const TestDesc& test : kRegistry) {
        if (std::find(dropped.begin(), dropped.end(), test.name) == dropped.end()) {
            names.push_back(test.name);
        }
    }
    return names;
}

// Stands above kSelectionCases because that table reads it while being initialized, and objects in
// one source file are initialized in the order they are defined.
const std::vector<std::string_view> kWithLive = {
    // "deliver" contains "live" as well.
    "native_deliver",
    "native_deliver_no_target",
    "native_deliver_with_both_args_backward_compat",
    "native_deliver_without_from_arg_resolution_error",
    "native_live_commune_with_explicit_id",
    "native_live_commune_without_self_id_resolution_error",
    "native_live_psyche_download_without_self_id_resolution_error",
    "native_live_signoff_with_true_as_first_arg",
    "native_poll_and_deliver",
};

struct SelectionCase {
    std::vector<std::string> args;
    std::vector<std::string_view> selected;
};

// The expected names follow the registry, not the command line: "native_setup" before
// "native_reply" still selects native_reply first. --exact governs skip filters too, so skipping
// exactly "native" drops nothing, while the plain skip of "native_" drops every name that contains
// it.
const std::vector<SelectionCase> kSelectionCases = {
    {{}, all_names_except({})},
    {{"deliver"},
     {"native_deliver", "native_deliver_no_target", "native_deliver_with_both_args_backward_compat",
      "native_deliver_without_from_arg_resolution_error", "native_poll_and_deliver"}},
    {{"--exact", "deliver"}, {}},
    {{"--exact", "native_deliver"}, {"native_deliver"}},
    {{"native_setup", "native_reply"},
     {"native_reply", "native_reply_without_my_id_resolution_error", "native_setup"}},
    {{"--exact", "native_setup", "native_reply"}, {"native_reply", "native_setup"}},
    {{"--skip", "live"}, all_names_except(kWithLive)},
    {{"--skip", "native_live"},
     all_names_except({"native_live_commune_with_explicit_id",
                       "native_live_commune_without_self_id_resolution_error",
                       "native_live_psyche_download_without_self_id_resolution_error",
                       "native_live_signoff_with_true_as_first_arg"})},
    {{"--skip", "native_", "--skip", "deferred"}, {}},
    {{"--skip", "stop", "--skip=session"},
     all_names_except({"native_stop_all", "native_stop_nonexistent", "native_cleanup_session_empty",
                       "native_session_resume_empty", "native_session_resume_skip_worker"})},
    {{"--exact", "--skip", "native"}, all_names_except({})},
    {{"--exact", "--skip", "native_setup"}, all_names_except({"native_setup"})},
    {{"deliver", "--skip", "poll"},
     {"native_deliver", "native_deliver_no_target", "native_deliver_with_both_args_backward_compat",
      "native_deliver_without_from_arg_resolution_error"}},
    {{"--ignored"}, {}},
    {{"--include-ignored"}, all_names_except({})},
    {{"no_such_test"}, {}},
    {{"NATIVE"}, {}},
};

TEST(Selection, KeepsRegistryOrderAndCountsTheRest) {
    for (const SelectionCase& c : kSelectionCases) {
        // Adds the case's arguments to any failure message, since all cases share the same
        // expectations.
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const Selection selection = select_tests(kRegistry, options_from(c.args));
        EXPECT_EQ(names_of(selection), c.selected);
        // Dropped tests are counted once even when several filters reject them, so the two numbers
        // add up to the registry's size.
        EXPECT_EQ(selection.filtered_out, std::size(kRegistry) - c.selected.size());
    }
}

// Supplies what the --ignored case above shows the real registry lacks: an ignored test. It sits
// between two plain ones, so a mark on the wrong test shows up.
const TestDesc kMixedRegistry[] = {
    {"a_plain", test_support::empty_test},
    {"b_ignored", test_support::empty_test, {}, true, "slow"},
    {"c_plain", test_support::empty_test},
};

struct IgnoreCase {
    std::vector<std::string> args;
    std::vector<std::string_view> selected;
    std::vector<bool> reported_ignored;  // per selected test
};

TEST(Selection, IgnoredTestsAndBenchMode) {
    // --ignored and --include-ignored both clear the mark on b_ignored, but only --ignored also
    // drops the plain tests. Adding --test to --bench brings back the marks of a run with neither.
    const std::vector<IgnoreCase> cases = {
        {{}, {"a_plain", "b_ignored", "c_plain"}, {false, true, false}},
        {{"--ignored"}, {"b_ignored"}, {false}},
        {{"--include-ignored"}, {"a_plain", "b_ignored", "c_plain"}, {false, false, false}},
        {{"--bench"}, {"a_plain", "b_ignored", "c_plain"}, {true, true, true}},
        {{"--bench", "--test"}, {"a_plain", "b_ignored", "c_plain"}, {false, true, false}},
        {{"--test"}, {"a_plain", "b_ignored", "c_plain"}, {false, true, false}},
    };
    for (const IgnoreCase& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const Options options = options_from(c.args);
        const Selection selection = select_tests(kMixedRegistry, options);
        EXPECT_EQ(names_of(selection), c.selected);
        std::vector<bool> ignored;
        ignored.reserve(selection.tests.size());
        for (const TestDesc* test : selection.tests) {
            ignored.push_back(reported_as_ignored(*test, options));
        }
        // Comparing whole vectors also checks that there is one mark per selected test.
        EXPECT_EQ(ignored, c.reported_ignored);
    }
}

}  // namespace
}  // namespace harness
