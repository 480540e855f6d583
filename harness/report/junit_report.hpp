// The JUnit XML report: one document on standard output, written whole when
// the run ends or is interrupted, since its first element carries the counts.
//
//   <testsuites ...>
//     <testsuite name="native_rook" tests= failures= errors= skipped= time=
//                timestamp= hostname=>
//       <properties><property name="shuffle_seed" value=.../>
//                   <property name="repetitions" value=.../></properties>
//       <testcase classname="native_rook" name=... time=... file=... line=...>
//         <failure message="first line of the check's message">location
//         line and message</failure> | <skipped message=.../> |
//         <error message="interrupted"/>
//         <system-out>captured output[[ATTACHMENT|kept replay.sh]]</system-out>
//       </testcase>   one per selected test, in registry order
//
// With --repeat N there is one <testcase> per run: the selected tests in
// registry order for repetition 1, then for 2 and so on, each named with its
// repetition ("native_deliver (repetition 3)"); the counts count runs.
//
// file and line are where the test's function is named in the sources;
// a failed test that --keep-failed kept names its replay script, by its
// absolute path, as an attachment GitLab shows.
//
// Failed tests are failures; tests still running when the run was
// interrupted are errors; ignored tests and tests never started are skipped.
// Each text is capped (text_cap.hpp) and made fit for XML (xml_text.hpp).
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "harness/console/console_sink.hpp"
#include "harness/core/run_listener.hpp"

namespace harness {

class JunitReport final : public RunListener {
public:
    JunitReport(ConsoleSink& console, std::string hostname)
        : console_(console), hostname_(std::move(hostname)) {}

    void run_started(const RunStart& start) override;
    void run_finished(const RunSummary& summary) override;
    void run_interrupted(const RunInterruption& interruption) override;

private:
    std::string document(const RunSummary& summary, const std::vector<TestStart>& running,
                         RunClock::time_point now, std::string_view not_run_reason) const;

    ConsoleSink& console_;
    const std::string hostname_;
    std::vector<TestRun> planned_;  // one test case each, in this order
    std::optional<std::size_t> repetitions_;
    std::optional<ShardLabel> shard_;
    std::optional<std::uint64_t> shuffle_seed_;
    std::chrono::system_clock::time_point wall_clock_;
};

// This machine's name, or "localhost" when it cannot be found out.
std::string local_hostname();

// "2026-12-15T11:49:02": the moment in UTC, as JUnit's timestamp attribute.
std::string junit_timestamp(std::chrono::system_clock::time_point moment);

}  // namespace harness
