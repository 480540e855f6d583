/*
 * Writes the log through a stream opened once and flushed after each event, so finished tests are
 * on record even if the process dies later. Failed writes are not reported when they happen; the
 * stream remembers them until close().
 */
#include "harness/report/log_report.hpp"

#include <cerrno>
#include <system_error>

#include "base/staged_file.hpp"

namespace harness {
namespace {

base::Error cannot_open(const std::string& path, int error) {
    return base::Error(
        "cannot open the log file '" + path + "'" +
        (error != 0 ? ": " + std::generic_category().message(error) : std::string()));
}

}  // namespace

base::Result<base::Done> LogReport::check(const std::string& path) {
    if (const std::error_code error = base::check_file_destination(path)) {
        return cannot_open(path, error.value());
    }
    return base::Done{};
}

base::Result<LogReport> LogReport::open(const std::string& path) {
    // Cleared first, since an older error could otherwise be taken for the reason; if it stays 0,
    // the message gives no reason.
    errno = 0;
    auto file =
        std::make_unique<std::ofstream>(path, std::ios::out | std::ios::trunc | std::ios::binary);
    if (!file->is_open()) {
        return cannot_open(path, errno);
    }
    return LogReport(path, std::move(file));
}

void LogReport::test_finished(const FinishedTest& finished) {
    *file_ << status_word(finished.outcome.status) << ' ' << finished.name() << '\n' << std::flush;
}

void LogReport::run_interrupted(const RunInterruption& interruption) {
    for (const TestStart& running : interruption.running) {
        *file_ << "interrupted " << running.name() << '\n';
    }
    *file_ << std::flush;
}

base::Result<base::Done> LogReport::close() {
    // Closing flushes what is left, so fail() is asked afterwards and covers earlier writes as
    // well.
    file_->close();
    if (file_->fail()) {
        return base::Error("cannot write the log file '" + path_ + "'");
    }
    return base::Done{};
}

}  // namespace harness
