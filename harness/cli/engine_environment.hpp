// The variables through which test engines speak to a test program:
// GoogleTest's and Bazel's sharding protocols, and Bazel's premature-exit
// file, undeclared-outputs folder and test filter. They are honoured without
// the experimental opt-in, because the engines that set them cannot pass our
// options; a run whose environment sets none of them is unchanged.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "harness/cli/options.hpp"
#include "harness/cli/partition.hpp"
#include "harness/console/console.hpp"

namespace harness {

// One engine's sharding variables: a total and a 0-based index choose a
// shard; the program touches the status file to say that it shards.
struct ShardProtocol {
    std::string_view total;
    std::string_view index;
    std::string_view status_file;
};

inline constexpr ShardProtocol kGoogleTestSharding{"GTEST_TOTAL_SHARDS", "GTEST_SHARD_INDEX",
                                                   "GTEST_SHARD_STATUS_FILE"};
inline constexpr ShardProtocol kBazelSharding{"TEST_TOTAL_SHARDS", "TEST_SHARD_INDEX",
                                              "TEST_SHARD_STATUS_FILE"};

// Made before any test and removed when the program ends by its own decision;
// left behind, it tells the engine that the program was killed.
inline constexpr std::string_view kPrematureExitFileVariable = "TEST_PREMATURE_EXIT_FILE";
// A folder whose files the engine keeps with the test's results.
inline constexpr std::string_view kUndeclaredOutputsVariable = "TEST_UNDECLARED_OUTPUTS_DIR";
// The engine's test filter; it acts as one more filter that a test must match.
inline constexpr std::string_view kTestOnlyVariable = "TESTBRIDGE_TEST_ONLY";

// The folder inside the undeclared-outputs folder that keeps failed tests.
inline constexpr std::string_view kKeptFolderName = "kept";

struct EngineSettings {
    // The shard this run takes: --partition, or an engine's protocol (dealt
    // out as slice), K counted from 1.
    std::optional<Partition> shard;
    // Touched (made if missing) before any test, also when the shard is
    // empty; each status variable that is set names one.
    std::vector<std::string> status_files;
    std::optional<std::string> premature_exit_file;
    // Where failed tests are kept when --keep-failed names no folder.
    std::optional<std::string> keep_failed;
    std::optional<std::string> test_only;
};

// Reads the variables above. A protocol with one of its two shard variables
// missing, a value that is not a whole number, an index not below its total,
// the two protocols choosing different shards, or a protocol beside
// --partition, is an error whose one line names the variables (and the
// option) concerned. Both protocols choosing the same shard is one shard:
// an engine may speak both to a program at once. An empty variable counts as
// unset, except a shard variable, whose empty value is not a whole number.
base::Result<EngineSettings> read_engine_settings(const Options& options, const Console& console);

}  // namespace harness
