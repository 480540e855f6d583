// The --logfile record: one line per finished test, a listener of the run.
#pragma once

#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "harness/outcome.hpp"
#include "harness/run_listener.hpp"

namespace harness {

class ResultLog final : public RunListener {
public:
    // Creates or truncates the file; the error names the path and the reason.
    static std::variant<ResultLog, std::string> open(const std::string& path);

    // "ok NAME", "failed NAME" or "ignored NAME".
    void test_finished(const FinishedTest& finished) override;
    // "interrupted NAME" for each test still running.
    void run_interrupted(const RunInterruption& interruption) override;
    // Empty when every line reached the file, else what went wrong.
    std::optional<std::string> close();

private:
    ResultLog(std::string path, std::unique_ptr<std::ofstream> file)
        : path_(std::move(path)), file_(std::move(file)) {}

    std::string path_;
    std::unique_ptr<std::ofstream> file_;
};

}  // namespace harness
