// What a watched run carries for a record of it beyond its start and end:
// the environment changes and standard input of its command, the bytes it
// wrote, and whether its owner stopped it.
#include <gtest/gtest.h>
#include <poll.h>

#include <chrono>

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "process/command.hpp"
#include "process/run_observer.hpp"
#include "test_support/helper_child_command.hpp"

namespace process {
namespace {

using test_support::helper_child;

// Each event as one line, with the payload a record needs.
class Payloads final : public ToolRunObserver {
public:
    void tool_run_started(const ToolRunStarted& started) noexcept override {
        std::string line = "start";
        for (const Command::EnvChange& change : started.command.env_changes()) {
            line += " " + change.name + (change.value ? "=" + *change.value : " removed");
        }
        const std::optional<std::string>& input = started.command.stdin_input();
        line += input ? " stdin=" + *input : " no stdin";
        add(line);
    }
    void tool_run_ended(const ToolRunEnded& ended) noexcept override {
        auto stream = [](std::optional<std::size_t> count, std::string_view data) {
            return count ? "[" + std::string(data) + "]" : std::string("none");
        };
        add("end out=" + stream(ended.stdout_bytes, ended.stdout_data) +
            " err=" + stream(ended.stderr_bytes, ended.stderr_data));
    }
    void tool_run_stopped(std::uint64_t /*id*/) noexcept override { add("stopped"); }

    std::vector<std::string> lines() const {
        const std::lock_guard lock(mutex_);
        return lines_;
    }

private:
    void add(std::string line) {
        const std::lock_guard lock(mutex_);
        lines_.push_back(std::move(line));
    }

    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

TEST(RunObserverPayload, ARunCarriesItsLastEnvironmentChangesItsInputAndItsOutput) {
    Payloads heard;
    auto watching = observe_tool_runs(heard);
    ASSERT_TRUE(watching.ok()) << watching.error().message();
    const base::Result<Output> out = helper_child({"mirror"})
                                         .env("A", "1")
                                         .env_remove("B")
                                         .env("A", "2")
                                         .stdin_bytes("first")
                                         .stdin_bytes("in\n")
                                         .output();
    ASSERT_TRUE(out.ok()) << out.error().message();
    const std::string complement = {static_cast<char>(~'i'), static_cast<char>(~'n'),
                                    static_cast<char>(~'\n')};
    EXPECT_EQ(heard.lines(), (std::vector<std::string>{"start A=2 B removed stdin=in\n",
                                                       "end out=[in\n] err=[" + complement + "]"}));
}

// The bytes that have come from `fd` once `count` have, or within 30 s.
std::string read_at_least(const base::Fd& fd, std::size_t count) {
    std::string bytes;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (bytes.size() < count && std::chrono::steady_clock::now() < deadline) {
        pollfd ready{fd.get(), POLLIN, 0};
        if (::poll(&ready, 1, 100) == 1) {
            char buffer[64];
            const base::Result<std::size_t> got = fd.read_some(buffer, sizeof buffer);
            if (!got || got.value() == 0) {
                break;
            }
            bytes.append(buffer, got.value());
        }
    }
    return bytes;
}

// A spawned child that its owner kills: the stop comes before the end; a
// stream taken out of the handle carries nothing.
TEST(RunObserverPayload, AStopByTheOwnerIsHeardBeforeTheEnd) {
    Payloads heard;
    auto watching = observe_tool_runs(heard);
    ASSERT_TRUE(watching.ok()) << watching.error().message();
    base::Result<Child> child = helper_child({"say-pause", "out", "err"}).spawn();
    ASSERT_TRUE(child.ok()) << child.error().message();
    const std::optional<base::Fd> taken = child.value().take_stderr();
    ASSERT_TRUE(taken.has_value());
    // It writes standard output first: once its error is there, both are.
    ASSERT_EQ(read_at_least(*taken, 3), "err") << "the child did not write within 30 s";
    ASSERT_TRUE(child.value().kill().ok());
    const base::Result<Output> out = child.value().wait_with_output();
    ASSERT_TRUE(out.ok()) << out.error().message();
    EXPECT_EQ(heard.lines(),
              (std::vector<std::string>{"start no stdin", "stopped", "end out=[out] err=none"}));
}

}  // namespace
}  // namespace process
