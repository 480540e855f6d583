// Shards of the built test program: --partition and the sharding variables of
// GoogleTest and Bazel split the 22 tests (and, with --repeat, their runs) so
// that the shards' JUnit documents, read back with junitparser, hold each
// exactly once; the running line and the summary name the shard; the status
// file is touched also by an empty shard; every wrong setting is one error
// line that changes nothing on disk; Bazel's premature-exit file, undeclared
// outputs and test filter do what the engine expects of them.

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "process/temp_dir.hpp"
#include "selftest/checked_output.hpp"
#include "selftest/hostile_run.hpp"
#include "selftest/suite_run.hpp"
#include "test_support/file_text.hpp"

namespace {

namespace fs = std::filesystem;
using selftest::describe;
using selftest::run_ok;
using test_support::lines_of;

// How a run is told its shard.
enum class Via { slice_option, hash_option, googletest, bazel };

std::string via_name(Via via) {
    switch (via) {
        case Via::slice_option: return "--partition slice";
        case Via::hash_option: return "--partition hash";
        case Via::googletest: return "GTEST_*";
        case Via::bazel: return "TEST_*";
    }
    return {};
}

// Shard k (from 1) of n, as `via` says it; an engine's status file at `status`.
void choose_shard(process::Command& command, Via via, std::size_t k, std::size_t n,
                  const fs::path& status) {
    const std::string of = std::to_string(k) + "/" + std::to_string(n);
    switch (via) {
        case Via::slice_option: command.args({"--partition", "slice:" + of}); break;
        case Via::hash_option: command.args({"--partition=hash:" + of}); break;
        case Via::googletest:
            command.env("GTEST_TOTAL_SHARDS", std::to_string(n))
                .env("GTEST_SHARD_INDEX", std::to_string(k - 1))
                .env("GTEST_SHARD_STATUS_FILE", status.string());
            break;
        case Via::bazel:
            command.env("TEST_TOTAL_SHARDS", std::to_string(n))
                .env("TEST_SHARD_INDEX", std::to_string(k - 1))
                .env("TEST_SHARD_STATUS_FILE", status.string());
            break;
    }
}

process::Command unstable(const std::string& program) {
    auto command = selftest::clean_command(program);
    command.env("NATIVE_ROOK_UNSTABLE", "1").args({"-Z", "unstable-options"});
    return command;
}

void write_file(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

process::TempDir scratch() {
    auto dir = process::TempDir::create();
    if (!dir) {
        throw std::runtime_error(dir.error().message());
    }
    return std::move(dir).value();
}

std::vector<std::string> registry() {
    const auto listed = selftest::listed_tests(NATIVE_ROOK_PATH);
    EXPECT_TRUE(listed.ok()) << listed.error().message();
    return listed.ok() ? listed.value() : std::vector<std::string>{};
}

// One shard's JUnit document as junitparser read it.
struct ShardDocument {
    std::string shard;  // the suite's "shard" property
    std::vector<std::string> cases;
};

// Reads every document with one run of the reader, in the order given.
std::vector<ShardDocument> read_documents(const std::vector<fs::path>& files) {
    std::vector<std::string> args = {JUNIT_SHARDS_READ_SCRIPT};
    for (const fs::path& file : files) {
        args.push_back(file.string());
    }
    process::Command reader(PYTHON);
    reader.args(args).env("PYTHONIOENCODING", "utf-8");
    const auto read = run_ok(reader);
    EXPECT_EQ(read.exit_code(), 0) << describe(read);
    static const std::regex header(R"(document (.+) shard (\S+) tests (\d+))");
    std::vector<ShardDocument> documents;
    for (const std::string& line : lines_of(read.stdout_bytes)) {
        std::smatch match;
        if (std::regex_match(line, match, header)) {
            documents.push_back({match[2], {}});
        } else if (line.starts_with("case ") && !documents.empty()) {
            documents.back().cases.push_back(line.substr(5));
        } else {
            ADD_FAILURE() << "the reader printed: " << line;
        }
    }
    EXPECT_EQ(documents.size(), files.size()) << describe(read);
    return documents;
}

// Runs every shard of a split with --bench, which reports the selected tests
// as ignored without running them: the JUnit document still holds a test
// case for each run the shard was dealt. Returns the documents, shard 1 first.
std::vector<ShardDocument> split_documents(Via via, std::size_t n,
                                           const std::vector<std::string>& extra_args,
                                           const fs::path& dir) {
    fs::create_directories(dir);
    std::vector<fs::path> files;
    for (std::size_t k = 1; k <= n; ++k) {
        const fs::path status = dir / ("status-" + std::to_string(k));
        auto command = unstable(NATIVE_ROOK_PATH);
        command.args({"--format", "junit", "--bench"}).args(extra_args);
        choose_shard(command, via, k, n, status);
        const auto run = run_ok(command);
        EXPECT_EQ(run.exit_code(), 0) << k << describe(run);
        EXPECT_EQ(run.stderr_bytes, "") << k;
        if (via == Via::googletest || via == Via::bazel) {
            // Touched, also by a shard that was dealt no test.
            EXPECT_TRUE(fs::exists(status)) << "shard " << k;
        }
        files.push_back(dir / ("shard-" + std::to_string(k) + ".xml"));
        write_file(files.back(), run.stdout_bytes);
    }
    return read_documents(files);
}

// Every test exactly once in the union of the shards, each shard named in
// its document; slice's shards differ in size by at most one.
TEST(Sharding, EverySplitHoldsEachTestInExactlyOneShard) {
    const std::vector<std::string> names = registry();
    ASSERT_EQ(names.size(), 22U);
    for (const Via via : {Via::slice_option, Via::hash_option, Via::googletest, Via::bazel}) {
        for (const std::size_t n : {1U, 2U, 3U, 5U, 30U}) {
            SCOPED_TRACE(via_name(via) + " over " + std::to_string(n));
            const process::TempDir dir = scratch();
            const auto documents = split_documents(via, n, {}, dir.path());
            ASSERT_EQ(documents.size(), n);
            std::map<std::string, std::size_t> seen;
            std::size_t smallest = SIZE_MAX;
            std::size_t largest = 0;
            for (std::size_t k = 1; k <= n; ++k) {
                const ShardDocument& document = documents[k - 1];
                EXPECT_EQ(document.shard, std::to_string(k) + "/" + std::to_string(n));
                for (const std::string& name : document.cases) {
                    ++seen[name];
                }
                smallest = std::min(smallest, document.cases.size());
                largest = std::max(largest, document.cases.size());
            }
            EXPECT_EQ(seen.size(), names.size());
            for (const std::string& name : names) {
                EXPECT_EQ(seen[name], 1U) << name;
            }
            if (via != Via::hash_option) {
                EXPECT_LE(largest - smallest, 1U);
            }
        }
    }
}

// A test keeps its hash shard when a filter leaves others out.
TEST(Sharding, HashKeepsEachTestInItsShardWhenAFilterIsAdded) {
    const process::TempDir dir = scratch();
    const auto all = split_documents(Via::hash_option, 3, {}, dir.path() / "all");
    const auto some = split_documents(Via::hash_option, 3, {"deliver"}, dir.path() / "some");
    ASSERT_EQ(all.size(), 3U);
    ASSERT_EQ(some.size(), 3U);
    std::size_t kept = 0;
    for (std::size_t k = 0; k < 3; ++k) {
        std::vector<std::string> expected;
        for (const std::string& name : all[k].cases) {
            if (name.find("deliver") != std::string::npos) {
                expected.push_back(name);
            }
        }
        EXPECT_EQ(some[k].cases, expected) << "shard " << k + 1;
        kept += some[k].cases.size();
    }
    EXPECT_EQ(kept, 5U);
}

// --repeat 20 over 4 shards: each run of each test runs exactly once, in one
// shard, and passes there; each shard says how many runs it took.
TEST(Sharding, RepeatedRunsAreDealtOutOneByOne) {
    const std::vector<std::string> tests = {"native_list_empty", "native_setup"};
    for (const Via via : {Via::slice_option, Via::hash_option}) {
        SCOPED_TRACE(via_name(via));
        const process::TempDir dir = scratch();
        std::vector<fs::path> files;
        for (std::size_t k = 1; k <= 4; ++k) {
            auto command = unstable(NATIVE_ROOK_PATH);
            command.args({"--format", "junit", "--repeat", "20", "--exact"}).args(tests);
            choose_shard(command, via, k, 4, {});
            const auto run = run_ok(command);
            EXPECT_EQ(run.exit_code(), 0) << describe(run);
            files.push_back(dir.path() / ("shard-" + std::to_string(k) + ".xml"));
            write_file(files.back(), run.stdout_bytes);
            if (via == Via::slice_option) {
                // 40 runs dealt one to each shard in turn: two tests a
                // repetition over four shards give each shard every other
                // repetition of one test.
                auto pretty = unstable(NATIVE_ROOK_PATH);
                pretty.args({"--repeat", "20", "--exact", "--bench"}).args(tests);
                choose_shard(pretty, via, k, 4, {});
                const auto shown = run_ok(pretty);
                const auto lines = lines_of(shown.stdout_bytes);
                ASSERT_GE(lines.size(), 2U) << describe(shown);
                // With --bench every run is ignored and needs no lane, so
                // the count in flight says 1; the line's shard is the point.
                EXPECT_EQ(lines[1], "running 10 runs of 1 test, at most 1 at once (shard " +
                                        std::to_string(k) + " of 4)");
            }
        }
        std::map<std::string, std::size_t> seen;
        for (const ShardDocument& document : read_documents(files)) {
            for (const std::string& name : document.cases) {
                ++seen[name];
            }
        }
        EXPECT_EQ(seen.size(), 40U);
        for (const std::string& test : tests) {
            for (int repetition = 1; repetition <= 20; ++repetition) {
                const std::string run = test + " (repetition " + std::to_string(repetition) + ")";
                EXPECT_EQ(seen[run], 1U) << run;
            }
        }
    }
}

struct ShardReport {
    std::string running;  // the running line
    std::string summary;  // the summary up to its time
    int status = -1;
};

ShardReport report_of(const process::Output& run) {
    ShardReport report{"", "", run.exit_code()};
    static const std::regex summary(R"(test result: .*; finished in )");
    for (const std::string& line : lines_of(run.stdout_bytes)) {
        if (line.starts_with("running ")) {
            report.running = line;
        }
        std::smatch match;
        if (std::regex_search(line, match, summary)) {
            report.summary = match.str();
        }
    }
    return report;
}

// Shards that really run their tests: the running line names the shard, the
// other shards' tests count as filtered out, and GoogleTest's index k-1 is
// slice's shard k.
TEST(Sharding, ARealShardNamesItselfAndCountsTheOthersAsFilteredOut) {
    const process::TempDir dir = scratch();
    std::size_t ran = 0;
    for (std::size_t k = 1; k <= 3; ++k) {
        SCOPED_TRACE(k);
        auto sliced = unstable(NATIVE_ROOK_PATH);
        choose_shard(sliced, Via::slice_option, k, 3, {});
        const auto by_option = run_ok(sliced);
        auto engine = selftest::clean_command(NATIVE_ROOK_PATH);
        choose_shard(engine, Via::googletest, k, 3, dir.path() / "status");
        const auto by_engine = run_ok(engine);

        const ShardReport report = report_of(by_option);
        const std::size_t count = k == 1 ? 8 : 7;  // 22 tests dealt out three ways
        ran += count;
        EXPECT_EQ(report.running, "running " + std::to_string(count) + " tests (shard " +
                                      std::to_string(k) + " of 3)")
            << describe(by_option);
        EXPECT_EQ(report.summary, "test result: ok. " + std::to_string(count) +
                                      " passed; 0 failed; 0 ignored; 0 measured; " +
                                      std::to_string(22 - count) + " filtered out; finished in ")
            << describe(by_option);
        EXPECT_EQ(report.status, 0);
        const ShardReport same = report_of(by_engine);
        EXPECT_EQ(same.running, report.running) << describe(by_engine);
        EXPECT_EQ(same.summary, report.summary);
        EXPECT_EQ(same.status, 0);
        EXPECT_EQ(by_engine.stderr_bytes, "");
    }
    EXPECT_EQ(ran, 22U);

    // A shard dealt no test runs none and passes.
    auto empty = selftest::clean_command(NATIVE_ROOK_PATH);
    choose_shard(empty, Via::bazel, 30, 30, dir.path() / "empty-status");
    const auto run = run_ok(empty);
    EXPECT_EQ(report_of(run).running, "running 0 tests (shard 30 of 30)") << describe(run);
    EXPECT_EQ(report_of(run).summary,
              "test result: ok. 0 passed; 0 failed; 0 ignored; 0 measured; 22 filtered out; "
              "finished in ");
    EXPECT_EQ(run.exit_code(), 0);
    EXPECT_TRUE(fs::exists(dir.path() / "empty-status"));
}

// Each wrong setting is one line on standard error and status 101, before any
// test, and no file that the engine names is made.
TEST(Sharding, WrongSettingsAreOneErrorLineThatChangesNothing) {
    struct Case {
        std::map<std::string, std::string> environment;
        std::vector<std::string> args;
        bool unstable = false;
        std::string line;
    };
    const std::vector<Case> cases = {
        {{{"GTEST_TOTAL_SHARDS", "3"},
          {"GTEST_SHARD_INDEX", "0"},
          {"TEST_TOTAL_SHARDS", "2"},
          {"TEST_SHARD_INDEX", "0"}},
         {},
         false,
         "error: GTEST_TOTAL_SHARDS=3 GTEST_SHARD_INDEX=0 and TEST_TOTAL_SHARDS=2 "
         "TEST_SHARD_INDEX=0 choose different shards; set one engine's variables, or the same "
         "shard in both"},
        {{{"TEST_TOTAL_SHARDS", "3"}, {"TEST_SHARD_INDEX", "1"}},
         {"--partition", "hash:1/3"},
         true,
         "error: --partition hash:1/3 and TEST_TOTAL_SHARDS=3 TEST_SHARD_INDEX=1 both choose a "
         "shard; use the option or the variables, not both"},
        {{{"GTEST_SHARD_INDEX", "1"}},
         {},
         false,
         "error: GTEST_SHARD_INDEX is '1', but GTEST_TOTAL_SHARDS is not set; set both "
         "(GTEST_SHARD_INDEX counts from 0 below GTEST_TOTAL_SHARDS) or neither"},
        {{{"TEST_TOTAL_SHARDS", "4"}, {"TEST_SHARD_INDEX", "4"}},
         {},
         false,
         "error: TEST_SHARD_INDEX is '4', but it should be below TEST_TOTAL_SHARDS (4), as "
         "shards count from 0"},
        {{{"GTEST_TOTAL_SHARDS", "2.5"}, {"GTEST_SHARD_INDEX", "0"}},
         {},
         false,
         "error: GTEST_TOTAL_SHARDS is '2.5', but it should be a whole number from 1 (the "
         "number of shards, which GTEST_SHARD_INDEX counts from 0 below)"},
        {{},
         {"--partition", "slice:1/2"},
         false,
         "error: the experimental option '--partition slice:1/2' is not supported by this test "
         "program; run without it, or enable experimental options with NATIVE_ROOK_UNSTABLE=1 "
         "and -Z unstable-options"},
        {{},
         {"--partition", "slice:3/2"},
         true,
         "error: argument for --partition must be hash:K/N or slice:K/N, with whole numbers K "
         "from 1 to N (was slice:3/2)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const process::TempDir dir = scratch();
        auto command =
            c.unstable ? unstable(NATIVE_ROOK_PATH) : selftest::clean_command(NATIVE_ROOK_PATH);
        command.args(c.args);
        for (const auto& [name, value] : c.environment) {
            command.env(name, value);
        }
        const fs::path outputs = dir.path() / "outputs";
        fs::create_directory(outputs);
        command.env("GTEST_SHARD_STATUS_FILE", (dir.path() / "gtest-status").string())
            .env("TEST_SHARD_STATUS_FILE", (dir.path() / "bazel-status").string())
            .env("TEST_PREMATURE_EXIT_FILE", (dir.path() / "premature").string())
            .env("TEST_UNDECLARED_OUTPUTS_DIR", outputs.string());
        const auto run = run_ok(command);
        EXPECT_EQ(run.exit_code(), 101) << describe(run);
        EXPECT_EQ(run.stdout_bytes, "");
        EXPECT_EQ(run.stderr_bytes, c.line + "\n");
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), {}), 1)
            << "only the outputs folder";
        EXPECT_TRUE(fs::is_empty(outputs));
    }
}

// The premature-exit file is there while the tests run, gone when the
// program ends by its own decision, and left when it is killed.
TEST(Sharding, PrematureExitFileIsLeftOnlyByAKilledRun) {
    const process::TempDir dir = scratch();
    const fs::path file = dir.path() / "premature";
    struct Case {
        std::string what;
        std::string program;
        std::string fault;
        std::vector<std::string> args;
        int status;
    };
    const std::vector<Case> ends = {
        {"a pass", NATIVE_ROOK_PATH, "", {"--exact", "native_setup"}, 0},
        {"a failure",
         NATIVE_ROOK_FAULTY_PATH,
         "list-no-marker",
         {"--exact", "native_list_empty"},
         101},
        {"refused arguments", NATIVE_ROOK_PATH, "", {"--test-threads", "0"}, 101},
    };
    for (const Case& c : ends) {
        SCOPED_TRACE(c.what);
        auto command = selftest::clean_command(c.program);
        command.args(c.args).env("TEST_PREMATURE_EXIT_FILE", file.string());
        if (!c.fault.empty()) {
            command.env("ROOK_FAULT", c.fault);
        }
        const auto run = run_ok(command);
        EXPECT_EQ(run.exit_code(), c.status) << describe(run);
        EXPECT_FALSE(fs::exists(file));
    }

    // A report that can no longer be written (its reader hung up) ends the
    // program by its own decision too, even on the way that skips the usual
    // clean-up; the shell hands the program's status back through a file.
    const fs::path status_file = dir.path() / "status";
    const auto piped = run_ok(selftest::clean_command("/bin/sh")
                                  .env("TEST_PREMATURE_EXIT_FILE", file.string())
                                  .args({"-c", "{ \"$0\"; echo $? >\"$1\"; } | head -n 1",
                                         NATIVE_ROOK_PATH, status_file.string()}));
    EXPECT_EQ(test_support::read_file(status_file), "101\n") << describe(piped);
    EXPECT_FALSE(fs::exists(file)) << "after a broken report";

    // Killed while a test runs: its first tool run has begun (the fault
    // concerns only pollers, which native_setup has none of).
    auto started =
        selftest::HostileRun::start({.program = NATIVE_ROOK_FAULTY_PATH,
                                     .fault = "poll-never-ends",
                                     .args = {"--exact", "native_setup"},
                                     .env = {{"TEST_PREMATURE_EXIT_FILE", file.string()}},
                                     .tool_events = true});
    ASSERT_TRUE(started.ok()) << started.error().message();
    auto& run = started.value();
    const auto begun = run.await_tool_event("the first tool run", [](std::string_view reports) {
        return reports.find("run ") != std::string_view::npos;
    });
    ASSERT_TRUE(begun.ok()) << begun.error().message();
    EXPECT_TRUE(fs::exists(file)) << "made before the first test";
    ASSERT_EQ(::kill(run.pid(), SIGKILL), 0);
    const auto outcome = run.finish();
    ASSERT_TRUE(outcome.output.ok()) << outcome.output.error().message();
    EXPECT_EQ(outcome.output.value().status.signal(), SIGKILL);
    EXPECT_TRUE(fs::exists(file)) << "left for the engine to find";
}

// Bazel's filter narrows the selection; its undeclared-outputs folder keeps
// a failed test unless --keep-failed names another place.
TEST(Sharding, BazelsFilterAndUndeclaredOutputs) {
    auto filtered = selftest::clean_command(NATIVE_ROOK_PATH);
    filtered.args({"--bench"}).env("TESTBRIDGE_TEST_ONLY", "deliver");
    const auto five = run_ok(filtered);
    EXPECT_EQ(report_of(five).running, "running 5 tests") << describe(five);
    EXPECT_EQ(report_of(five).summary,
              "test result: ok. 0 passed; 0 failed; 5 ignored; 0 measured; 17 filtered out; "
              "finished in ");
    // A test must match it besides the command line's filters.
    filtered.args({"native_deliver_no", "native_setup"});
    const auto one = run_ok(filtered);
    EXPECT_EQ(report_of(one).running, "running 1 test") << describe(one);

    const process::TempDir dir = scratch();
    auto failing = selftest::clean_command(NATIVE_ROOK_FAULTY_PATH);
    failing.args({"--exact", "native_list_empty"})
        .env("ROOK_FAULT", "list-no-marker")
        .env("TEST_UNDECLARED_OUTPUTS_DIR", dir.path().string());
    const auto kept = run_ok(failing);
    EXPECT_EQ(kept.exit_code(), 101);
    const fs::path folder = dir.path() / "kept" / "native_list_empty";
    EXPECT_TRUE(fs::exists(folder / "replay.sh")) << describe(kept);
    EXPECT_NE(kept.stdout_bytes.find("kept: " + folder.string() + "\n"), std::string::npos)
        << describe(kept);

    const process::TempDir own = scratch();
    auto elsewhere = unstable(NATIVE_ROOK_FAULTY_PATH);
    elsewhere.args({"--exact", "native_list_empty", "--keep-failed", own.path().string()})
        .env("ROOK_FAULT", "list-no-marker")
        .env("TEST_UNDECLARED_OUTPUTS_DIR", (dir.path() / "second").string());
    const auto named = run_ok(elsewhere);
    EXPECT_EQ(named.exit_code(), 101);
    EXPECT_TRUE(fs::exists(own.path() / "native_list_empty" / "replay.sh")) << describe(named);
    EXPECT_FALSE(fs::exists(dir.path() / "second"));
}

}  // namespace
