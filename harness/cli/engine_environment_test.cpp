/*
 * Checks read_engine_settings against a fake console, so the real environment of the test run
 * plays no part. One test runs a table of sharding cases, each of which expects either a shard or
 * the exact text of an error. The other covers the settings that are plain values: status files,
 * premature-exit file, kept folder and test filter, first unset, then set, then empty or
 * overridden by an option.
 */
#include "harness/cli/engine_environment.hpp"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "test_support/fake_console.hpp"

namespace harness {
namespace {

// One row of the sharding table: what goes in by environment and option, and what must come out.
struct ShardCase {
    std::map<std::string, std::string> environment;
    std::optional<Partition> option;  // --partition
    // Expected: the shard (slice, K from 1), or the one error line.
    std::optional<Partition> shard;
    // When this is empty the call must succeed and shard is compared; otherwise the call must fail
    // with this message and shard is not looked at.
    std::string error;
};

// Builds the console and the options afresh for each call, so no variable leaks from one case into
// the next. Only the partition can be set this way; a test that needs another option calls
// read_engine_settings itself.
base::Result<EngineSettings> read(const std::map<std::string, std::string>& environment,
                                  std::optional<Partition> partition = std::nullopt) {
    test_support::FakeConsole console;
    console.variables = environment;
    Options options;
    options.partition = partition;
    return read_engine_settings(options, console);
}

// Takes the shard counted from 1, as Partition holds it, not the index from 0 that the variables
// carry.
constexpr Partition slice(std::size_t shard, std::size_t count) {
    return {PartitionMethod::slice, shard, count};
}

TEST(EngineEnvironment, ShardingVariablesChooseAShardOrNameWhatIsWrong) {
    // The hash row shows that --partition passes through with its method unchanged when no
    // protocol is set. The slice:1/2 row names the same shard as its variables and still fails,
    // since the option and a protocol may not be combined. In the last row both protocols are
    // incomplete, and the GoogleTest one is reported because it is read first.
    const std::vector<ShardCase> cases = {
        {{}, std::nullopt, std::nullopt, ""},
        {{}, Partition{PartitionMethod::hash, 2, 3}, Partition{PartitionMethod::hash, 2, 3}, ""},
        // Indexes count from 0; the shard is named from 1.
        {{{"GTEST_TOTAL_SHARDS", "3"}, {"GTEST_SHARD_INDEX", "0"}}, std::nullopt, slice(1, 3), ""},
        {{{"TEST_TOTAL_SHARDS", "3"}, {"TEST_SHARD_INDEX", "2"}}, std::nullopt, slice(3, 3), ""},
        {{{"GTEST_TOTAL_SHARDS", "1"}, {"GTEST_SHARD_INDEX", "0"}}, std::nullopt, slice(1, 1), ""},
        // An engine that speaks both protocols at once, with one shard.
        {{{"GTEST_TOTAL_SHARDS", "4"},
          {"GTEST_SHARD_INDEX", "1"},
          {"TEST_TOTAL_SHARDS", "4"},
          {"TEST_SHARD_INDEX", "1"}},
         std::nullopt,
         slice(2, 4),
         ""},
        {{{"GTEST_TOTAL_SHARDS", "4"},
          {"GTEST_SHARD_INDEX", "1"},
          {"TEST_TOTAL_SHARDS", "4"},
          {"TEST_SHARD_INDEX", "2"}},
         std::nullopt,
         std::nullopt,
         "GTEST_TOTAL_SHARDS=4 GTEST_SHARD_INDEX=1 and TEST_TOTAL_SHARDS=4 TEST_SHARD_INDEX=2 "
         "choose different shards; set one engine's variables, or the same shard in both"},
        {{{"TEST_TOTAL_SHARDS", "2"}, {"TEST_SHARD_INDEX", "0"}},
         slice(1, 2),
         std::nullopt,
         "--partition slice:1/2 and TEST_TOTAL_SHARDS=2 TEST_SHARD_INDEX=0 both choose a shard; "
         "use the option or the variables, not both"},
        {{{"GTEST_SHARD_INDEX", "1"}},
         std::nullopt,
         std::nullopt,
         "GTEST_SHARD_INDEX is '1', but GTEST_TOTAL_SHARDS is not set; set both "
         "(GTEST_SHARD_INDEX counts from 0 below GTEST_TOTAL_SHARDS) or neither"},
        {{{"TEST_TOTAL_SHARDS", "2"}},
         std::nullopt,
         std::nullopt,
         "TEST_TOTAL_SHARDS is '2', but TEST_SHARD_INDEX is not set; set both (TEST_SHARD_INDEX "
         "counts from 0 below TEST_TOTAL_SHARDS) or neither"},
        {{{"GTEST_TOTAL_SHARDS", "3"}, {"GTEST_SHARD_INDEX", "3"}},
         std::nullopt,
         std::nullopt,
         "GTEST_SHARD_INDEX is '3', but it should be below GTEST_TOTAL_SHARDS (3), as shards "
         "count from 0"},
        {{{"GTEST_TOTAL_SHARDS", "0"}, {"GTEST_SHARD_INDEX", "0"}},
         std::nullopt,
         std::nullopt,
         "GTEST_TOTAL_SHARDS is '0', but it should be a whole number from 1 (the number of "
         "shards, which GTEST_SHARD_INDEX counts from 0 below)"},
        {{{"TEST_TOTAL_SHARDS", "three"}, {"TEST_SHARD_INDEX", "0"}},
         std::nullopt,
         std::nullopt,
         "TEST_TOTAL_SHARDS is 'three', but it should be a whole number from 1 (the number of "
         "shards, which TEST_SHARD_INDEX counts from 0 below)"},
        {{{"TEST_TOTAL_SHARDS", "3"}, {"TEST_SHARD_INDEX", "-1"}},
         std::nullopt,
         std::nullopt,
         "TEST_SHARD_INDEX is '-1', but it should be a whole number below TEST_TOTAL_SHARDS (3)"},
        {{{"TEST_TOTAL_SHARDS", "3"}, {"TEST_SHARD_INDEX", ""}},
         std::nullopt,
         std::nullopt,
         "TEST_SHARD_INDEX is '', but it should be a whole number below TEST_TOTAL_SHARDS (3)"},
        // A protocol's own error comes before a clash with the other.
        {{{"GTEST_TOTAL_SHARDS", "2"}, {"TEST_SHARD_INDEX", "0"}},
         std::nullopt,
         std::nullopt,
         "GTEST_TOTAL_SHARDS is '2', but GTEST_SHARD_INDEX is not set; set both "
         "(GTEST_SHARD_INDEX counts from 0 below GTEST_TOTAL_SHARDS) or neither"},
    };
    for (const ShardCase& c : cases) {
        // Adds the environment of the row to a failure message, as all rows share the same
        // assertions.
        SCOPED_TRACE(::testing::PrintToString(c.environment));
        const auto settings = read(c.environment, c.option);
        if (!c.error.empty()) {
            // Fatal, because error() is read on the next line and has a meaning only for a failed
            // result.
            ASSERT_FALSE(settings.ok());
            EXPECT_EQ(settings.error().message(), c.error);
            continue;
        }
        ASSERT_TRUE(settings.ok()) << settings.error().message();
        // Compares two optionals, so a row that expects no shard also fails if one turns up.
        EXPECT_EQ(settings.value().shard, c.shard);
    }
}

TEST(EngineEnvironment, FilesFilterAndKeptFolderComeFromTheirVariables) {
    // With nothing set, each setting must be absent rather than an empty string or an empty path.
    const auto none = read({});
    ASSERT_TRUE(none.ok());
    EXPECT_TRUE(none.value().status_files.empty());
    EXPECT_EQ(none.value().premature_exit_file, std::nullopt);
    EXPECT_EQ(none.value().keep_failed, std::nullopt);
    EXPECT_EQ(none.value().test_only, std::nullopt);

    // A status file alone asks whether the program shards; it is touched too.
    const auto set = read({{"GTEST_SHARD_STATUS_FILE", "/o/g"},
                           {"TEST_SHARD_STATUS_FILE", "/o/b"},
                           {"TEST_PREMATURE_EXIT_FILE", "/o/p"},
                           {"TEST_UNDECLARED_OUTPUTS_DIR", "/o/u"},
                           {"TESTBRIDGE_TEST_ONLY", "deliver"}});
    ASSERT_TRUE(set.ok()) << set.error().message();
    // The order is checked as well: GoogleTest's file comes before Bazel's. Neither protocol has a
    // total or an index here, so the files are collected without a shard.
    EXPECT_EQ(set.value().status_files, (std::vector<std::string>{"/o/g", "/o/b"}));
    EXPECT_EQ(set.value().premature_exit_file, "/o/p");
    // The folder name "kept" is appended to the outputs folder, so failed tests do not land
    // directly among the other outputs.
    EXPECT_EQ(set.value().keep_failed, "/o/u/kept");
    EXPECT_EQ(set.value().test_only, "deliver");

    // --keep-failed names its own place; empty variables are unset.
    test_support::FakeConsole console;
    // The outputs folder is set on purpose, so that it competes with the option below.
    console.variables = {{"TEST_UNDECLARED_OUTPUTS_DIR", "/o/u"},
                         {"TESTBRIDGE_TEST_ONLY", ""},
                         {"TEST_PREMATURE_EXIT_FILE", ""}};
    Options options;
    options.keep_failed = "mine";
    const auto own = read_engine_settings(options, console);
    ASSERT_TRUE(own.ok());
    EXPECT_EQ(own.value().keep_failed, "mine");
    EXPECT_EQ(own.value().test_only, std::nullopt);
    EXPECT_EQ(own.value().premature_exit_file, std::nullopt);
}

}  // namespace
}  // namespace harness
