// The files through which a test engine learns how the program went: a shard
// status file that says the program shards, and a premature-exit file that
// outlives the program only when it was killed.
#pragma once

#include <string>

#include "base/result.hpp"

namespace harness {

// Makes the file if it is missing and sets its time to now; its content stays.
// `what` names the file in the error ("GTEST_SHARD_STATUS_FILE 'x'").
base::Result<base::Done> touch_file(const std::string& path, const std::string& what);

// Made at once; removed when this is destroyed or remove() is called, which is
// how the program ends by its own decision. A program killed on the way never
// gets there, so the file stays for the engine to find.
class PrematureExitFile {
public:
    static base::Result<PrematureExitFile> make(std::string path, const std::string& what);

    PrematureExitFile(PrematureExitFile&& other) noexcept;
    PrematureExitFile& operator=(PrematureExitFile&&) = delete;
    PrematureExitFile(const PrematureExitFile&) = delete;
    PrematureExitFile& operator=(const PrematureExitFile&) = delete;
    ~PrematureExitFile();

    // Before an end that skips destructors (std::_Exit).
    void remove() noexcept;

private:
    explicit PrematureExitFile(std::string path) : path_(std::move(path)) {}

    std::string path_;  // empty once removed or moved from
};

}  // namespace harness
