// transcript.txt: a failed or interrupted test's record as a person reads it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "harness/core/outcome.hpp"
#include "harness/keep/test_record.hpp"

namespace harness {

// What became of one of the test's homes.
struct HomeCopy {
    std::filesystem::path home;
    std::string copy_name;           // the copy's folder name ("home"), when it was made
    std::vector<std::string> notes;  // what was left out of it, or why there is none
};

// How the test ended, for the transcript's end.
struct TestEnding {
    std::optional<FailureReport> failure;   // a failed test's check
    std::string interruption;               // for a test that was still running: what stopped it
    std::vector<LeftProcess> left_running;  // what its tool runs left running, ended since
};

// The transcript: a header, every step of the record in order with its time,
// and how the test ended. Texts (file contents, standard input and output)
// are capped as the JUnit texts are and shown with visible_text.
std::string transcript_text(const TestRecording& recording, const std::vector<HomeCopy>& copies,
                            const TestEnding& ending);

}  // namespace harness
