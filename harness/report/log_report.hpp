// The --logfile record: one line per finished test, a listener of the run.
#pragma once

#include <fstream>
#include <memory>
#include <string>

#include "base/result.hpp"
#include "harness/core/outcome.hpp"
#include "harness/core/run_listener.hpp"

namespace harness {

class LogReport final : public RunListener {
public:
    // Why the file could not be opened, found without making or emptying it;
    // the error is the one open() would give.
    static base::Result<base::Done> check(const std::string& path);
    // Creates or truncates the file; the error names the path and the reason.
    // The lines are written as tests finish, so the file is not staged.
    static base::Result<LogReport> open(const std::string& path);

    // "ok NAME", "failed NAME" or "ignored NAME"; with --repeat the name is
    // followed by " (repetition N)".
    void test_finished(const FinishedTest& finished) override;
    // "interrupted NAME" for each test still running.
    void run_interrupted(const RunInterruption& interruption) override;
    // Done when every line reached the file, else what went wrong.
    base::Result<base::Done> close();

private:
    LogReport(std::string path, std::unique_ptr<std::ofstream> file)
        : path_(std::move(path)), file_(std::move(file)) {}

    std::string path_;
    std::unique_ptr<std::ofstream> file_;
};

}  // namespace harness
