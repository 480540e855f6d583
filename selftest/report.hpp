// Reading the console report of a test-program run (the default, pretty form)
// back into its parts, so the end-to-end tests can judge each part exactly.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace selftest {

struct ResultLine {
    std::string name;
    std::string word;  // "ok", "FAILED", "ignored"
};

// A captured block of the failures section.
struct CapturedBlock {
    std::string name;
    std::string text;
};

// "test <name> has been running for over <seconds> seconds", among the result lines.
struct LongRunningLine {
    std::string name;
    unsigned seconds = 0;
    std::size_t results_before = 0;  // how many result lines were printed before it
};

struct Report {
    std::string running_line;                   // e.g. "running 22 tests"
    std::vector<ResultLine> results;            // in the order printed
    std::vector<LongRunningLine> long_running;  // in the order printed
    std::vector<CapturedBlock> captured;        // "---- <name> stdout ----" blocks
    std::vector<std::string> failed_list;       // names under the closing "failures:" title
    std::string summary;                        // from "test result: " up to the line end
};

// Splits a pretty report. Returns an error text when the report does not have
// the expected shape.
struct ParsedReport {
    std::optional<Report> report;
    std::string error;
};
ParsedReport parse_report(std::string_view stdout_text);

// The failure text that the harness puts into a failed test's capture:
// "\nthread '<name>' (<id>) failed at <file>:<line>:<column>:\n<message>\n".
struct FailureText {
    std::string thread_name;
    std::string file;
    unsigned line = 0;
    unsigned column = 0;
    std::string message;  // without the final line feed
};
struct ParsedFailure {
    std::optional<FailureText> failure;
    std::string error;
};
ParsedFailure parse_failure_text(std::string_view captured);

// Whether `summary` is "<head><seconds with two decimals>s".
bool summary_matches(std::string_view summary, std::string_view head);

// The first line of a report that runs `selected` tests: "running 1 test",
// "running 22 tests".
std::string running_line(std::size_t selected);

struct SummaryCounts {
    std::size_t passed = 0;
    std::size_t failed = 0;
    std::size_t ignored = 0;
    std::size_t filtered_out = 0;
};
// A summary up to its time, for summary_matches: "ok. 22 passed; 0 failed;
// 0 ignored; 0 measured; 0 filtered out; finished in ", "FAILED. ..." when a
// test failed.
std::string summary_head(const SummaryCounts& counts);

}  // namespace selftest
