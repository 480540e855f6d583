// The --logfile record: one line per finished test.
#pragma once

#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "harness/outcome.hpp"

namespace harness {

class ResultLog {
public:
    // Creates or truncates the file; the error names the path and the reason.
    static std::variant<ResultLog, std::string> open(const std::string& path);

    // "ok NAME", "failed NAME" or "ignored NAME".
    void record(const FinishedTest& finished);
    // Empty when every line reached the file, else what went wrong.
    std::optional<std::string> close();

private:
    ResultLog(std::string path, std::unique_ptr<std::ofstream> file)
        : path_(std::move(path)), file_(std::move(file)) {}

    std::string path_;
    std::unique_ptr<std::ofstream> file_;
};

}  // namespace harness
