// What README.md and doc/*.md show of a failed test is what the program
// prints: each example's location and message come from the run the example
// shows, every location the docs name is checked so, the kept transcript
// reads line for line as the program writes it, and the commands shown run
// as written.

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "process/command.hpp"
#include "process/temp_dir.hpp"
#include "selftest/suite_run.hpp"
#include "test_support/file_text.hpp"

namespace {

using selftest::describe;
using test_support::lines_of;
using test_support::read_file;

const std::filesystem::path kSource = NATIVE_ROOK_SOURCE_DIR;
// Where the docs' "build/" stands: the folder of the built programs.
const std::string kBuild = std::filesystem::path(NATIVE_ROOK_PATH).parent_path().string() + "/";

std::vector<std::filesystem::path> documents() {
    std::vector<std::filesystem::path> docs = {kSource / "README.md"};
    for (const auto& entry : std::filesystem::directory_iterator(kSource / "doc")) {
        if (entry.path().extension() == ".md") {
            docs.push_back(entry.path());
        }
    }
    return docs;
}

const std::regex kLocation(R"(failed at (tests/native_rook\.cpp:\d+:\d+):)");

// The location and the message line of the failure the faulty program
// prints for `test` under `fault`.
struct Failure {
    std::string location;
    std::string message;
};

Failure failure_of(const std::string& fault, const std::string& test) {
    const auto run = selftest::clean_command(NATIVE_ROOK_FAULTY_PATH)
                         .args({"--exact", test})
                         .env("ROOK_FAULT", fault)
                         .output();
    if (!run.ok()) {
        ADD_FAILURE() << run.error().message();
        return {};
    }
    const std::vector<std::string> lines = lines_of(run.value().stdout_bytes);
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
        std::smatch found;
        if (std::regex_search(lines[i], found, kLocation)) {
            return {found[1], lines[i + 1]};
        }
    }
    ADD_FAILURE() << "no failure location in the run of " << test << " under " << fault << "\n"
                  << describe(run.value());
    return {};
}

// Each failed test that the docs show, and the fault that fails it so.
struct Example {
    std::string fault;
    std::string test;
};

TEST(DocExamples, EveryFailureLocationAndMessageIsWhatTheProgramPrints) {
    const Example examples[] = {
        {"setup-exit1", "native_setup"},
        {"list-no-marker", "native_list_empty"},
        {"poll-spool-never-handed-over", "native_spool_fallback"},
    };
    std::vector<std::pair<std::string, Failure>> printed;
    for (const Example& example : examples) {
        printed.emplace_back(example.test, failure_of(example.fault, example.test));
    }
    std::size_t shown = 0;
    for (const std::filesystem::path& doc : documents()) {
        const std::vector<std::string> lines = lines_of(read_file(doc));
        for (std::size_t i = 0; i < lines.size(); ++i) {
            std::smatch found;
            if (!std::regex_search(lines[i], found, kLocation)) {
                continue;
            }
            ++shown;
            SCOPED_TRACE(doc.filename().string() + ":" + std::to_string(i + 1));
            const auto example = std::find_if(printed.begin(), printed.end(), [&](const auto& p) {
                return lines[i].find("thread '" + p.first + "'") != std::string::npos;
            });
            ASSERT_NE(example, printed.end())
                << "a failure of a test no example here runs: " << lines[i];
            EXPECT_EQ(found[1], example->second.location) << lines[i];
            // The message follows, in a transcript as a quoted text line; a
            // JUnit document carries it in an attribute instead.
            if (lines[i].find("<failure message=") == std::string::npos && i + 1 < lines.size()) {
                std::string next = lines[i + 1];
                if (next.starts_with("    | ")) {
                    next = next.substr(6);
                }
                EXPECT_EQ(next, example->second.message);
            }
        }
    }
    EXPECT_GE(shown, 7u) << "the docs show fewer failures than they did";
}

// The number of scenarios is said once, in the README's opening, and the
// rest of the prose speaks of "the scenarios": a new scenario makes only that
// sentence wrong, and this says so.
TEST(DocExamples, TheReadmeCountsTheScenariosTheProgramLists) {
    const auto listed = selftest::clean_command(NATIVE_ROOK_PATH).args({"--list", "-q"}).output();
    ASSERT_TRUE(listed.ok()) << listed.error().message();
    ASSERT_TRUE(listed.value().status.success()) << describe(listed.value());
    const std::size_t tests = lines_of(listed.value().stdout_bytes).size();
    ASSERT_GT(tests, 0u) << describe(listed.value());

    const std::string readme = read_file(kSource / "README.md");
    const std::regex kCount(R"(`native_rook` holds (\d+) named\s+scenario tests)");
    std::smatch found;
    ASSERT_TRUE(std::regex_search(readme, found, kCount)) << "the README no longer counts them";
    EXPECT_EQ(std::stoul(found[1]), tests);
}

// The parts of a transcript that differ from run to run and machine to
// machine: times, process ids, thread ids, the sandbox's name, where the
// tool was built, and the lengths that follow from it.
std::string steady(std::string line) {
    static const std::vector<std::pair<std::regex, std::string>> kVarying = {
        {std::regex(R"(\[ *\d+\.\d{3} s\])"), "[T]"},
        {std::regex(R"(after \d+\.\d{3} s)"), "after T"},
        {std::regex(R"(pid \d+)"), "pid P"},
        {std::regex(R"(\(\d+\) failed at)"), "(ID) failed at"},
        {std::regex(R"(/tmp/\.tmp[A-Za-z0-9]{6})"), "<tmp>"},
        {std::regex(R"([^ "]*/selftest/fault_rook)"), "fault_rook"},
        {std::regex(R"(its content, \d+ bytes: *$)"), "its content, N bytes:"},
    };
    for (const auto& [pattern, stand_in] : kVarying) {
        line = std::regex_replace(line, pattern, stand_in);
    }
    return line;
}

// The lines of the first ``` block after `command_line` in `doc` that
// follow that line, up to the block's end or the next shell prompt.
std::vector<std::string> shown_after(const std::filesystem::path& doc,
                                     const std::string& command_line) {
    const std::vector<std::string> lines = lines_of(read_file(doc));
    std::vector<std::string> shown;
    bool in = false;
    for (const std::string& line : lines) {
        if (!in) {
            in = line == command_line;
            continue;
        }
        if (line == "```" || line.starts_with("$ ")) {
            break;
        }
        shown.push_back(line);
    }
    return shown;
}

// A command the docs show, as a shell reads it from the doc: its lines
// joined where they end in a backslash, with "build/" where it was built.
std::string shown_command(const std::filesystem::path& doc, const std::string& starting) {
    const std::vector<std::string> lines = lines_of(read_file(doc));
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (!lines[i].starts_with("$ " + starting)) {
            continue;
        }
        std::string command = lines[i].substr(2);
        while (command.ends_with("\\") && ++i < lines.size()) {
            command = command.substr(0, command.size() - 1) + lines[i];
        }
        return std::regex_replace(command, std::regex(R"((^| )build/)"), "$1" + kBuild);
    }
    ADD_FAILURE() << doc << " shows no command starting " << starting;
    return "false";
}

process::Output run_in(const std::filesystem::path& folder, const std::string& command) {
    auto run = selftest::clean_command("/bin/sh")
                   .args({"-c", "cd '" + folder.string() + "' && " + command})
                   .output();
    if (!run.ok()) {
        ADD_FAILURE() << run.error().message();
        return {};
    }
    return run.value();
}

TEST(DocExamples, TheKeptTranscriptReadsAsTheProgramWritesIt) {
    const std::filesystem::path doc = kSource / "doc" / "keep-failed.md";
    auto folder = process::TempDir::create();
    ASSERT_TRUE(folder.ok()) << folder.error().message();
    const auto run = run_in(folder.value().path(),
                            shown_command(doc, "ROOK_FAULT=poll-spool-never-handed-over"));
    ASSERT_EQ(run.exit_code(), 101) << describe(run);
    const std::filesystem::path transcript =
        folder.value().path() / "kept" / "native_spool_fallback" / "transcript.txt";
    const std::vector<std::string> written = lines_of(read_file(transcript));
    const std::vector<std::string> shown =
        shown_after(doc, "$ cat kept/native_spool_fallback/transcript.txt");
    ASSERT_EQ(shown.size(), written.size());
    for (std::size_t i = 0; i < shown.size(); ++i) {
        EXPECT_EQ(steady(shown[i]), steady(written[i])) << "line " << i + 1;
    }
    // What the doc says of the kept home: the inbox that the poller emptied.
    const std::filesystem::path inbox = folder.value().path() / "kept" / "native_spool_fallback" /
                                        "home" / ".nst" / "rookery" / "spooltest" / "inbox";
    ASSERT_TRUE(std::filesystem::is_directory(inbox));
    EXPECT_TRUE(std::filesystem::is_empty(inbox));
}

// The repeat example runs as written and fails as it shows, now and then:
// which runs fail is drawn afresh, so it runs until one does.
TEST(DocExamples, TheRepeatExampleRunsAsWrittenAndFailsSometimes) {
    const std::filesystem::path doc = kSource / "doc" / "repeat.md";
    const std::string command = shown_command(doc, "ROOK_FAULT=list-fails-one-in-three");
    auto folder = process::TempDir::create();
    ASSERT_TRUE(folder.ok()) << folder.error().message();
    const std::regex tally(
        R"(\nnative_list_empty: [1-4] of 4 runs? failed \(first: repetition [1-4]\)\n)");
    // All four lists pass one run in five; twenty runs all passing is a
    // chance below one in 10^13.
    for (int attempt = 0; attempt < 20; ++attempt) {
        const auto run = run_in(folder.value().path(), command);
        ASSERT_TRUE(run.exit_code() == 0 || run.exit_code() == 101) << describe(run);
        EXPECT_NE(run.stdout_bytes.find("\nrunning 2 tests 4 times, at most 2 at once\n"),
                  std::string::npos)
            << describe(run);
        if (run.exit_code() == 101) {
            EXPECT_TRUE(std::regex_search(run.stdout_bytes, tally)) << describe(run);
            return;
        }
    }
    ADD_FAILURE() << "twenty runs of the example, and not one failed: " << command;
}

}  // namespace
