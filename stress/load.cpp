/*
 * Builds the load tests and runs them: each goes through its planned short children one after
 * another, and every third test also has a ticker beside them. The test index alone decides the
 * runs, the test's name and the way its poller ends. end_poller is called at two moments, half-way
 * and after the last run, and acts at one of them. The sabotaged tests send a falsified plan
 * through the same check as the real ones.
 */
#include "stress/load.hpp"

#include <array>
#include <chrono>
#include <csignal>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "fixtures/checks.hpp"
#include "harness/core/failure.hpp"
#include "stress/poller.hpp"
#include "stress/short_run.hpp"

namespace stress {
namespace {

using namespace std::chrono_literals;

// Patience for a poller, far above what it needs even under a sanitizer on a
// busy machine; it only turns a stall into a failure.
constexpr std::chrono::milliseconds kPatience = 60s;
constexpr std::chrono::milliseconds kTickInterval = 10ms;

void run_and_check(const ShortRun& run) {
    const process::Output output =
        fixtures::started(run.command.output(), "cannot run " + run.label);
    if (const std::optional<std::string> problem = mismatch(run.expected, output)) {
        harness::fail(run.label + ": " + *problem);
    }
    // Printed after the comparison, so a "checked" line stands for a run that matched; the load's
    // own test counts these lines.
    std::cout << "checked " << run.label << ": " << output.status.describe() << ", "
              << output.stdout_bytes.size() << "/" << output.stderr_bytes.size() << " bytes\n";
}

// The ticker's line count for each end: the finite ones end by themselves; the
// released one is meant to outlive its test.
unsigned ticker_lines(PollerEnd end) {
    // At 10 ms a line, 30 lines take about 0.3 s, 5 about 50 ms and 50 about half a second. 0
    // means a ticker that runs until stopped, which the two killed ends need.
    switch (end) {
        case PollerEnd::waited: return 30;
        case PollerEnd::exits_midway: return 5;
        case PollerEnd::released: return 50;
        case PollerEnd::none:
        case PollerEnd::killed_midway:
        case PollerEnd::killed_at_end: break;
    }
    return 0;
}

void report_poller(PollerEnd end, unsigned lines, const std::string& how) {
    std::cout << "poller " << poller_end_name(end) << ": " << lines << " lines, " << how << "\n";
}

// Waits for a poller that exits by itself and checks that it wrote every line.
void expect_clean_exit(Poller& poller, PollerEnd end, process::ExitStatus status) {
    if (!status.success()) {
        harness::fail("the poller ended with " + status.describe());
    }
    // The child's exit can be seen before the reader has taken in the last lines, so the lines are
    // counted after the reader has reached the end of the output.
    poller.join_reader();
    const unsigned lines = poller.checked_line_count();
    fixtures::check(lines == ticker_lines(end), "the poller exited 0 after " +
                                                    std::to_string(lines) + " lines, expected " +
                                                    std::to_string(ticker_lines(end)));
    report_poller(end, lines, status.describe());
}

void kill_poller(Poller& poller, PollerEnd end) {
    // It must have been read while it ran, not only after its end.
    poller.await_lines(3, kPatience);
    fixtures::started(poller.child().kill(), "cannot kill the poller");
    // Reaps the child and tells how it ended: a poller that had exited by itself before the kill
    // fails the check below, even though its lines were right.
    const process::ExitStatus status = fixtures::started(poller.child().wait());
    fixtures::check(status.signaled() && status.signal() == SIGKILL,
                    "the killed poller ended with " + status.describe());
    poller.join_reader();
    report_poller(end, poller.checked_line_count(), status.describe());
}

void poll_until_exit(Poller& poller, PollerEnd end) {
    const auto give_up = std::chrono::steady_clock::now() + kPatience;
    for (;;) {
        // The status is asked for before the deadline is looked at, so an exit first noticed late
        // still counts as an exit.
        const std::optional<process::ExitStatus> status =
            fixtures::started(poller.child().try_wait(), "cannot poll the poller");
        if (status) {
            return expect_clean_exit(poller, end, *status);
        }
        if (std::chrono::steady_clock::now() > give_up) {
            harness::fail("the poller was still running after " +
                          std::to_string(kPatience.count()) + " ms");
        }
        std::this_thread::sleep_for(5ms);
    }
}

// Ends the poller as `end` asks, if this is the moment for it.
void end_poller(Poller& poller, PollerEnd end, bool midway) {
    switch (end) {
        case PollerEnd::exits_midway:
            if (midway) {
                poll_until_exit(poller, end);
            }
            return;
        case PollerEnd::killed_midway:
            if (midway) {
                kill_poller(poller, end);
            }
            return;
        case PollerEnd::killed_at_end:
            if (!midway) {
                kill_poller(poller, end);
            }
            return;
        case PollerEnd::waited:
            if (!midway) {
                expect_clean_exit(poller, end, fixtures::started(poller.child().wait()));
            }
            return;
        case PollerEnd::released:
            // Dropped unreaped by the caller: the background reaper takes it.
            if (!midway) {
                report_poller(end, poller.checked_line_count(), "released");
            }
            return;
        case PollerEnd::none: return;
    }
}

void run_load_test(int test_index) {
    const PollerEnd end = poller_end_of(test_index);
    std::optional<Poller> poller;
    if (end != PollerEnd::none) {
        poller.emplace(ticker_lines(end), kTickInterval);
    }
    for (int run = 0; run < kRunsPerTest; ++run) {
        // With 14 runs this holds before run 7, so seven runs precede the midway call and seven
        // follow it.
        if (poller && run == kRunsPerTest / 2) {
            end_poller(*poller, end, true);
        }
        run_and_check(short_run(test_index, run));
    }
    if (poller) {
        end_poller(*poller, end, false);
    }
}

// Makes the index a template argument, because a table entry names a function that takes no
// parameters.
template <int Index>
void load_entry() {
    run_load_test(Index);
}

std::string load_test_name(int index) {
    std::string name = "load_";
    // Two digits keep name order equal to index order up to 99: load_09 sorts before load_10,
    // whereas load_9 would sort after it.
    if (index < 10) {
        name += '0';
    }
    name += std::to_string(index);
    if (const PollerEnd end = poller_end_of(index); end != PollerEnd::none) {
        name += "_poller_";
        name += poller_end_name(end);
    }
    return name;
}

// The names must stay where the test descriptions point, so the registry is
// built in place and never moved.
class LoadRegistry {
public:
    LoadRegistry() { fill(std::make_integer_sequence<int, kLoadTests>()); }
    LoadRegistry(const LoadRegistry&) = delete;
    LoadRegistry& operator=(const LoadRegistry&) = delete;

    std::span<const harness::TestDesc> tests() const { return tests_; }

private:
    template <int... Index>
    void fill(std::integer_sequence<int, Index...>) {
        ((names_[Index] = load_test_name(Index)), ...);
        // The fold above has set the names by now, and the descriptions refer to them. Both expand
        // the same pack, so entry 7 pairs the name load_07 with load_entry<7>.
        tests_ = {harness::TestDesc{names_[Index], load_entry<Index>}...};
    }

    std::array<std::string, kLoadTests> names_;
    std::array<harness::TestDesc, kLoadTests> tests_;
};

// The first planned run that matches `wanted`, for the sabotaged tests.
template <class Wanted>
ShortRun first_planned_run(Wanted wanted) {
    // Starts at run 0 of test 0 and goes up, so the choice is the same each time. The call after
    // the loops must not return, since no value follows it.
    for (int test = 0; test < kLoadTests; ++test) {
        for (int run = 0; run < kRunsPerTest; ++run) {
            ShortRun planned = short_run(test, run);
            if (wanted(planned.expected)) {
                return planned;
            }
        }
    }
    harness::fail("no planned run fits the sabotage");
}

void sabotaged_byte() {
    ShortRun run = first_planned_run([](const Expected& e) { return e.stdout_bytes.size() > 1; });
    // Byte 1 exists because the filter asks for more than one byte. Run 0 of test 0 mirrors a
    // single byte, so run 1 is taken, with 98305 bytes. A complemented byte differs from the true
    // one whatever its value.
    run.expected.stdout_bytes[1] = static_cast<char>(~run.expected.stdout_bytes[1]);
    run_and_check(run);
}

void sabotaged_exit_code() {
    ShortRun run = first_planned_run([](const Expected& e) { return !e.end.by_signal; });
    // Run 0 of test 0 already fits and exits with 0, so the check is made to expect 1.
    ++run.expected.end.number;
    run_and_check(run);
}

}  // namespace

PollerEnd poller_end_of(int test_index) {
    constexpr PollerEnd kCycle[] = {PollerEnd::waited, PollerEnd::killed_midway,
                                    PollerEnd::released, PollerEnd::killed_at_end,
                                    PollerEnd::exits_midway};
    // Multiples of three get a poller, and the quotient walks the cycle: 3 gives 1, killed_midway,
    // and 18 gives 6 % 5 = 1, the same. The 24 tests hold eight pollers, enough for all five ends
    // to occur.
    if (test_index % 3 != 0) {
        return PollerEnd::none;
    }
    return kCycle[(test_index / 3) % std::size(kCycle)];
}

std::string_view poller_end_name(PollerEnd end) {
    switch (end) {
        case PollerEnd::none: return "none";
        case PollerEnd::waited: return "waited";
        case PollerEnd::exits_midway: return "exits_midway";
        case PollerEnd::killed_midway: return "killed_midway";
        case PollerEnd::killed_at_end: return "killed_at_end";
        case PollerEnd::released: return "released";
    }
    return "unknown";
}

std::span<const harness::TestDesc> load_registry() {
    // Built on the first call and kept until the program ends, so the returned span stays valid.
    static const LoadRegistry registry;
    return registry.tests();
}

std::span<const harness::TestDesc> sabotaged_registry() {
    static const harness::TestDesc tests[] = {{"sabotaged_byte", sabotaged_byte},
                                              {"sabotaged_exit_code", sabotaged_exit_code}};
    return tests;
}

}  // namespace stress
