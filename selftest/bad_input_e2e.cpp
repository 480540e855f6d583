// The built program given numbers that are huge, or do not fit, and runs
// refused for a file or folder they name: never a crash, one clear line, and
// nothing on disk changed by a refused run.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "process/command.hpp"
#include "process/temp_dir.hpp"
#include "selftest/suite_run.hpp"
#include "test_support/case_label.hpp"
#include "test_support/file_text.hpp"

namespace {

using selftest::describe;
using test_support::PrintTo;

// The program, started in `folder` (so the paths a case names are relative).
process::Command in_folder(const std::filesystem::path& folder) {
    // The shell takes the word after the script as $0, so the folder is $1. After the shift, "$@"
    // is the program followed by whatever arguments a caller appends with args(). A failed cd ends
    // the chain, so the program never starts in the wrong folder. exec replaces the shell, which
    // makes the exit code the program's own. The cd comes first, so a relative program path would
    // be looked up inside the folder.
    return selftest::clean_command("/bin/sh").args(
        {"-c", "cd \"$1\" && shift && exec \"$@\"", "sh", folder.string(), NATIVE_ROOK_PATH});
}

// ---- Numbers ----

struct NumberCase {
    std::string_view label = {};
    // Placed before "--exact native_setup" on the command line.
    std::vector<std::string> args = {};
    // Set for the child only, on top of what clean_command() leaves.
    std::map<std::string, std::string> env = {};
    std::string error = {};  // the one line on standard error; empty: the run passes
    std::size_t runs = 1;    // of native_setup, when it passes
};

// The cases that use --repeat, --shuffle-seed or --timeline pass this flag together with
// NATIVE_ROOK_UNSTABLE=1. It is defined above the case lists because they copy it.
const std::string kExperimental = "-Zunstable-options";

// The value is echoed whole, even at 400 digits. The line feed belongs to the text because
// standard error is compared exactly. It serves only digits that overflow; "-1" is refused for
// another reason and has its message written out.
std::string too_large(const std::string& value) {
    return "error: argument for --test-threads must be a number > 0 (error: '" + value +
           "' is too large)\n";
}

const std::vector<NumberCase>& number_cases() {
    static const std::vector<NumberCase> cases = {
        // Every count that fits is used as at most the runs in flight.
        {.label = "largest_thread_count", .args = {"--test-threads", "18446744073709551615"}},
        {.label = "thread_count_of_half_the_range",
         .args = {"--test-threads", "9223372036854775807"}},
        {.label = "thread_count_of_32_bits", .args = {"--test-threads", "4294967295"}},
        {.label = "largest_thread_count_of_the_variable",
         .env = {{"NATIVE_ROOK_TEST_THREADS", "18446744073709551615"}}},
        {.label = "largest_thread_count_with_repetitions",
         .args = {kExperimental, "--repeat", "3", "--test-threads=18446744073709551615"},
         .env = {{"NATIVE_ROOK_UNSTABLE", "1"}},
         .runs = 3},
        {.label = "largest_shuffle_seed",
         .args = {kExperimental, "--shuffle-seed", "18446744073709551615"},
         .env = {{"NATIVE_ROOK_UNSTABLE", "1"}}},
        {.label = "longest_tool_timeout", .env = {{"NATIVE_ROOK_TOOL_TIMEOUT", "1000000000"}}},
        // What does not fit is an option error, or names its variable.
        {.label = "thread_count_past_64_bits",
         .args = {"--test-threads", "18446744073709551616"},
         .error = too_large("18446744073709551616")},
        {.label = "thread_count_of_many_digits",
         .args = {"--test-threads", std::string(400, '9')},
         .error = too_large(std::string(400, '9'))},
        {.label = "negative_thread_count",
         .args = {"--test-threads=-1"},
         .error = "error: argument for --test-threads must be a number > 0 (error: '-1' is not "
                  "a decimal number)\n"},
        {.label = "variable_past_64_bits",
         .env = {{"NATIVE_ROOK_TEST_THREADS", "18446744073709551616"}},
         .error = "error: NATIVE_ROOK_TEST_THREADS is '18446744073709551616', but it should be a "
                  "positive integer\n"},
        {.label = "variable_of_zero",
         .env = {{"NATIVE_ROOK_TEST_THREADS", "0"}},
         .error = "error: NATIVE_ROOK_TEST_THREADS is '0', but it should be a positive integer\n"},
        {.label = "repeat_past_its_bound",
         .args = {kExperimental, "--repeat", "18446744073709551616"},
         .env = {{"NATIVE_ROOK_UNSTABLE", "1"}},
         .error = "error: argument for --repeat must be a whole number from 1 to 10000 (error: "
                  "'18446744073709551616' is too large)\n"},
        {.label = "repeat_of_ten_thousand_and_one",
         .args = {kExperimental, "--repeat", "10001"},
         .env = {{"NATIVE_ROOK_UNSTABLE", "1"}},
         .error = "error: argument for --repeat must be a whole number from 1 to 10000 (was "
                  "10001)\n"},
        {.label = "shuffle_seed_past_64_bits",
         .args = {kExperimental, "--shuffle-seed", "18446744073709551616"},
         .env = {{"NATIVE_ROOK_UNSTABLE", "1"}},
         .error = "error: argument for --shuffle-seed must be a whole number from 0 to "
                  "18446744073709551615 (error: '18446744073709551616' is too large)\n"},
        {.label = "tool_timeout_past_its_bound",
         .env = {{"NATIVE_ROOK_TOOL_TIMEOUT", "1000000000.000000001"}},
         .error = "error: NATIVE_ROOK_TOOL_TIMEOUT is '1000000000.000000001', but it should be a "
                  "positive number of seconds\n"},
        {.label = "tool_timeout_of_many_digits",
         .env = {{"NATIVE_ROOK_TOOL_TIMEOUT", std::string(400, '9') + ".5"}},
         .error = "error: NATIVE_ROOK_TOOL_TIMEOUT is '" + std::string(400, '9') +
                  ".5', but it should be a positive number of seconds\n"},
        {.label = "tool_timeout_in_exponent_form",
         .env = {{"NATIVE_ROOK_TOOL_TIMEOUT", "1e3"}},
         .error = "error: NATIVE_ROOK_TOOL_TIMEOUT is '1e3', but it should be a positive number "
                  "of seconds\n"},
    };
    return cases;
}

// Holds no state; it only carries the case to the test body.
class BadNumber : public testing::TestWithParam<NumberCase> {};

TEST_P(BadNumber, NeverCrashesAndSaysOneClearLine) {
    const NumberCase& c = GetParam();
    // The filter comes after the case's own arguments and narrows an accepted run to one quick
    // test, so the pass count depends only on the repetitions.
    auto command =
        selftest::clean_command(NATIVE_ROOK_PATH).args(c.args).args({"--exact", "native_setup"});
    for (const auto& [name, value] : c.env) {
        command.env(name, value);
    }
    const auto result = command.output();
    // Asserted because there is no output to look at when the program could not be run.
    ASSERT_TRUE(result.ok()) << result.error().message();
    const auto& run = result.value();
    // An empty error marks a case that must be accepted; the two kinds share nothing past this
    // point.
    if (!c.error.empty()) {
        // A crash by signal or a different failure would not give this code, so it tells a
        // deliberate refusal from both.
        EXPECT_EQ(run.exit_code(), 101) << describe(run);
        // Full equality, not a search: a second line or a usage text after the message fails the
        // case.
        EXPECT_EQ(run.stderr_bytes, c.error);
        // Nothing on standard output means the run was refused before it reported on any test.
        EXPECT_EQ(run.stdout_bytes, "");
        return;
    }
    EXPECT_EQ(run.exit_code(), 0) << describe(run);
    EXPECT_EQ(run.stderr_bytes, "");
    // Every run of native_setup passed, and nothing else ran.
    const std::string passed = std::to_string(c.runs) + " passed; 0 failed; 0 ignored";
    // The leading line feed ties the match to the start of a line, and "ok. " directly before the
    // number keeps "1 passed" from matching inside "11 passed". With --repeat 3 the summary has to
    // say "3 passed", so repetitions are added up in one line.
    EXPECT_NE(run.stdout_bytes.find("\ntest result: ok. " + passed), std::string::npos)
        << describe(run);
}

// The last argument generates the test names. GoogleTest requires them to be unique within the
// suite and made of letters, digits and underscores, so a new label has to keep to that.
INSTANTIATE_TEST_SUITE_P(Values, BadNumber, testing::ValuesIn(number_cases()),
                         test_support::CaseLabel());

// The timeline grows with the runs, not with the thread count: one test on
// ten million threads draws one lane.
TEST(HugeThreadCount, DrawsOneLaneForOneTest) {
    // Kept in a variable to the end of the test, because both files are read from the folder after
    // the program has exited.
    auto folder = process::TempDir::create();
    ASSERT_TRUE(folder.ok()) << folder.error().message();
    const auto result = in_folder(folder.value().path())
                            .args({kExperimental, "--test-threads", "10000000", "--timeline",
                                   "big.json", "--exact", "native_setup"})
                            .env("NATIVE_ROOK_UNSTABLE", "1")
                            .output();
    ASSERT_TRUE(result.ok()) << result.error().message();
    // Asserted so that a failed run is reported with its output, not as a missing file further
    // down.
    ASSERT_EQ(result.value().exit_code(), 0) << describe(result.value());
    const std::string trace = test_support::read_file(folder.value().path() / "big.json");
    EXPECT_NE(trace.find("\"threads\":1"), std::string::npos) << trace.substr(0, 400);
    // A few kilobytes; ten million lanes took gigabytes.
    EXPECT_LT(trace.size(), 64u * 1024);
    // The command names only big.json; the picture is written beside it under the same stem, and
    // it must stay small as well.
    EXPECT_LT(std::filesystem::file_size(folder.value().path() / "big.svg"), 64u * 1024);
}

// ---- Refused runs ----

// What a folder holds: each entry's relative path with "folder", its
// content, or "link to" its target.
using Listing = std::map<std::string, std::string>;

// Takes a snapshot that can be compared with ==. The map sorts by name, so the order in which the
// directory is walked does not matter. Only names, kinds, contents and link targets are recorded,
// not times or permissions.
Listing listing_of(const std::filesystem::path& folder) {
    Listing listing;
    for (auto it = std::filesystem::recursive_directory_iterator(folder);
         it != std::filesystem::recursive_directory_iterator(); ++it) {
        const std::string name = std::filesystem::relative(it->path(), folder).string();
        // Links are tested first because is_directory() follows them: a link to a folder would
        // otherwise be listed as a folder, and a dangling one would be read as a file.
        if (it->is_symlink()) {
            listing[name] = "link to " + std::filesystem::read_symlink(it->path()).string();
        } else if (it->is_directory()) {
            listing[name] = "folder";
        } else {
            // The prefix keeps a file whose content is the word "folder" distinct from a real
            // folder.
            listing[name] = "file: " + test_support::read_file(it->path());
        }
    }
    return listing;
}

// Lays a listing out one entry to a line, for the failure message of RefusedRun.
std::string shown(const Listing& listing) {
    std::string text;
    for (const auto& [name, what] : listing) {
        text += "  " + name + " " + what + "\n";
    }
    return text;
}

struct RefusedCase {
    std::string_view label = {};
    std::map<std::string, std::string> files = {};  // laid down first; "/" at the end: a folder
    // Goes between the experimental flag and the test name.
    std::vector<std::string> args = {};
    // Includes its line feed; other lines may come before it.
    std::string error = {};  // the last line on standard error
};

// Most cases pair a destination that could be used with one that cannot, and the order of the
// options varies. Whichever the program looks at first, it must not have touched the good one when
// it finds the bad one. For example, "log.txt" holds "earlier log" while "afile" is no folder:
// opening the log for writing too early would empty it, and the listing would differ. In the same
// way "newkeep" must not be left behind, and the earlier transcript under "kq" must survive. The
// reasons at the end of several messages are the system's own error texts.
const std::vector<RefusedCase>& refused_cases() {
    static const std::vector<RefusedCase> cases = {
        {.label = "picture_place_is_a_folder",
         .files = {{"precious.json", "keep"}, {"precious.svg/", ""}},
         .args = {"--timeline", "precious.json"},
         .error = "error: cannot write the timeline to 'precious.svg': Is a directory\n"},
        {.label = "keep_folder_is_a_file_after_a_logfile",
         .files = {{"log.txt", "earlier log"}, {"afile", "a file"}},
         .args = {"--logfile", "log.txt", "--keep-failed", "afile"},
         .error = "error: cannot keep failed tests in 'afile': it is not a folder\n"},
        {.label = "new_keep_folder_before_a_picture_place_that_is_a_folder",
         .files = {{"d.svg/", ""}},
         .args = {"--keep-failed", "newkeep", "--timeline", "d.json"},
         .error = "error: cannot write the timeline to 'd.svg': Is a directory\n"},
        {.label = "earlier_kept_folder_before_a_picture_place_that_is_a_folder",
         .files = {{"kq/native_setup/.kept-by-native_rook", "mark"},
                   {"kq/native_setup/transcript.txt", "earlier transcript"},
                   {"t.json", "earlier trace"},
                   {"t.svg/", ""}},
         .args = {"--keep-failed", "kq", "--timeline", "t.json"},
         .error = "error: cannot write the timeline to 't.svg': Is a directory\n"},
        {.label = "logfile_before_a_trace_in_a_missing_folder",
         .files = {{"log.txt", "earlier log"}},
         .args = {"--logfile", "log.txt", "--timeline", "nodir/t.json"},
         .error = "error: cannot write the timeline to 'nodir/t.json': No such file or "
                  "directory\n"},
        {.label = "trace_before_a_logfile_that_is_a_folder",
         .files = {{"t.json", "earlier trace"}, {"t.svg", "earlier picture"}, {"log.d/", ""}},
         .args = {"--timeline", "t.json", "--logfile", "log.d"},
         .error = "error: cannot open the log file 'log.d': Is a directory\n"},
        {.label = "everything_before_a_logfile_under_a_file",
         .files = {{"t.json", "earlier trace"}, {"plain", "a file"}},
         .args = {"--keep-failed", "kq", "--timeline", "t.json", "--logfile", "plain/log.txt"},
         .error = "error: cannot open the log file 'plain/log.txt': Not a directory\n"},
        {.label = "keep_folder_under_a_file",
         .files = {{"log.txt", "earlier log"}, {"plain", "a file"}},
         .args = {"--logfile", "log.txt", "--keep-failed", "plain/sub/kq"},
         .error = "error: cannot keep failed tests in 'plain/sub/kq': cannot make it: Not a "
                  "directory\n"},
        {.label = "trace_named_in_capitals_as_a_picture",
         .files = {{"log.txt", "earlier log"}},
         .args = {"--logfile", "log.txt", "--timeline", "t.SVG"},
         .error = "error: the timeline's trace and its picture would both be written to "
                  "'t.SVG': give the trace a name that does not end in .svg\n"},
    };
    return cases;
}

class RefusedRun : public testing::TestWithParam<RefusedCase> {};

// Lays down the case's files, lists the folder, makes the refused run, and lists the folder again.
TEST_P(RefusedRun, ChangesNoFileOrFolder) {
    const RefusedCase& c = GetParam();
    auto made = process::TempDir::create();
    ASSERT_TRUE(made.ok()) << made.error().message();
    const std::filesystem::path folder = made.value().path();
    for (const auto& [name, content] : c.files) {
        const std::filesystem::path place = folder / name;
        // The trailing slash is the only mark of a folder; the content given with it is ignored.
        if (name.ends_with("/")) {
            std::filesystem::create_directories(place);
            continue;
        }
        // Names such as "kq/native_setup/transcript.txt" need their parents first. For folders
        // that already exist this does nothing.
        std::filesystem::create_directories(place.parent_path());
        // The stream is a temporary, so it is closed and its content written out by the end of
        // this statement, before the listing reads the file.
        std::ofstream(place, std::ios::binary) << content;
    }
    // Has to come after the setup and before the run, or the comparison would blame the program
    // for the test's own files.
    const Listing before = listing_of(folder);

    std::vector<std::string> args = {kExperimental};
    args.insert(args.end(), c.args.begin(), c.args.end());
    // Names a real test, so if the refusal failed to happen, something would run and leave its
    // marks.
    args.push_back("native_setup");
    const auto result = in_folder(folder).args(args).env("NATIVE_ROOK_UNSTABLE", "1").output();
    ASSERT_TRUE(result.ok()) << result.error().message();
    const auto& run = result.value();
    // Expected, not asserted: with a wrong exit code the folder is still compared, which shows
    // what the run changed.
    EXPECT_EQ(run.exit_code(), 101) << describe(run);
    EXPECT_EQ(run.stdout_bytes, "");
    // Looser than the exact match in BadNumber, because only the final line is pinned here.
    EXPECT_TRUE(run.stderr_bytes.ends_with(c.error)) << run.stderr_bytes;
    const Listing after = listing_of(folder);
    // Equality covers entries that vanished, appeared, changed content or changed kind.
    EXPECT_EQ(after, before) << "before:\n" << shown(before) << "after:\n" << shown(after);
}

INSTANTIATE_TEST_SUITE_P(Destinations, RefusedRun, testing::ValuesIn(refused_cases()),
                         test_support::CaseLabel());

}  // namespace
