// --keep-failed at a stop: the keeper keeps exactly the attempts the stop
// interrupted (as the run's stop names them), each as interrupted and named
// in a note line, whatever their threads do once the stop came: one that
// fails then is not kept as failed, one whose thread had not begun is kept
// all the same, and a home that goes after the stop is copied first. An
// attempt that failed before the stop stays a failure.
#include "harness/keep/failure_keeper.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "harness/core/test_context.hpp"
#include "test_support/file_text.hpp"
#include "test_support/scratch_folder.hpp"
#include "test_support/shared_count.hpp"

namespace harness {
namespace {

namespace fs = std::filesystem;
using test_support::read_file;

const TestDesc kTests[] = {
    {.name = "fails_after_stop"},
    {.name = "never_began"},
    {.name = "failed_before_stop"},
    {.name = "passes_after_stop"},
};
const TestDesc* const kSelected[] = {&kTests[0], &kTests[1], &kTests[2], &kTests[3]};

bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

class KeeperAtAStop : public test_support::ScratchFolderTest {
protected:
    fs::path kept() const { return scratch() / "kept"; }

    // A home with a file in it, told made.
    fs::path make_home(const std::string& name) const {
        const fs::path home = scratch() / name;
        fs::create_directories(home);
        std::ofstream(home / "left.txt") << name;
        report_home_made(home);
        return home;
    }
};

// The home told going, then gone, as a sandbox goes.
void release_home(const fs::path& home, bool failing) {
    report_home_releasing(home, failing);
    fs::remove_all(home);
}

TEST_F(KeeperAtAStop, KeepsEachInterruptedAttemptAsInterruptedAndNothingElse) {
    auto opened = FailureKeeper::open(kept(), kSelected);
    ASSERT_TRUE(opened) << opened.error().message();
    const std::shared_ptr<FailureKeeper> keeper = std::move(opened).value();
    const auto start = [](const TestDesc& test) { return TestStart{&test, 0, RunClock::now()}; };
    const TestStart fails_after = start(kTests[0]);
    const TestStart never_began = start(kTests[1]);
    const TestStart failed_before = start(kTests[2]);
    const TestStart passes_after = start(kTests[3]);

    // Each test's activity comes from a thread of its own, as in a run: its
    // start and home, then, but for the one that failed before the stop, its
    // end after the stop: "fails_after_stop" fails (as a test whose tool the
    // stop ended would) and "passes_after_stop" does not; both are told
    // interrupted, as the run's stop decides.
    test_support::SharedCount began;
    test_support::SharedCount stopped;
    const auto test_thread = [&](const TestStart& test) {
        return std::thread([&, test] {
            report_test_began(test);
            const fs::path home = make_home("home-" + std::string(test.test->name));
            if (test.test == failed_before.test) {
                release_home(home, true);
                TestOutcome outcome{TestStatus::failed, {}, {}};
                outcome.failure = FailureReport{"thread 'failed_before_stop' failed at t.cpp:1:1:",
                                                "failed on its own"};
                report_test_ended(test, outcome);
                EXPECT_TRUE(outcome.kept && !outcome.kept->path.empty());
                began.raise();
                return;
            }
            began.raise();
            EXPECT_TRUE(stopped.wait_for_value(1));
            release_home(home, test.test == fails_after.test);
            report_test_interrupted(test);
        });
    };
    std::thread threads[] = {test_thread(failed_before), test_thread(fails_after),
                             test_thread(passes_after)};
    ASSERT_TRUE(began.wait_for_value(3));
    keeper->stop_requested();
    stopped.raise();
    for (std::thread& thread : threads) {
        thread.join();
    }

    const TestStart interrupted[] = {fails_after, never_began, passes_after};
    const std::string lines =
        keeper->keep_interrupted("the run was interrupted by SIGINT", interrupted);

    std::string expected_lines;
    for (const TestStart& test : interrupted) {
        const std::string name(test.test->name);
        expected_lines +=
            "note: kept the interrupted test " + name + " in " + (kept() / name).string() + "\n";
        SCOPED_TRACE(name);
        const std::string transcript = read_file(kept() / name / "transcript.txt");
        EXPECT_TRUE(
            has(transcript, "Transcript of the test " + name + ", which was interrupted.\n"))
            << transcript;
        EXPECT_TRUE(
            has(transcript, "The test was still running when the run was interrupted by SIGINT.\n"))
            << transcript;
        EXPECT_FALSE(has(transcript, "The test failed.")) << transcript;
        EXPECT_TRUE(fs::is_regular_file(kept() / name / "replay.sh"));
        if (test.test != never_began.test) {
            EXPECT_EQ(read_file(kept() / name / "home/left.txt"), "home-" + name);
        }
    }
    EXPECT_EQ(lines, expected_lines);
    const std::string failed = read_file(kept() / "failed_before_stop/transcript.txt");
    EXPECT_TRUE(has(failed, ", which failed.\n")) << failed;
}

}  // namespace
}  // namespace harness
