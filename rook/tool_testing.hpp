// Helpers for tests that drive the built tool: a private home, runs to
// completion, and a background poller whose waits are bounded by a watchdog
// that fails the test instead of hanging it.
#pragma once

#include <poll.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "process/command.hpp"
#include "process/temp_dir.hpp"

namespace rook::testing {

inline const std::string tool_path = ROOK_TOOL_PATH;

// Generous: only a broken tool ever reaches it.
inline constexpr std::chrono::seconds watchdog{60};

struct ToolRun {
    int code = -1;
    std::string out;
    std::string err;
};

inline void write_file(const std::filesystem::path& path, std::string_view content) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(content.data(), static_cast<std::streamsize>(content.size()));
    if (!file.flush()) throw std::runtime_error("cannot write " + path.string());
}

inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) throw std::runtime_error("cannot read " + path.string());
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// A fresh temporary home. The tool sees HOME, USERPROFILE and NST_HOME
// pointing into it, and no ROOK_SESSION_ID unless a run gives one.
class ToolHome {
public:
    ToolHome() : dir_(create()) {}

    const std::filesystem::path& path() const { return dir_.path(); }
    std::filesystem::path nst() const { return path() / ".nst"; }
    std::filesystem::path rookery() const { return nst() / "rookery"; }
    std::filesystem::path perch(std::string_view id) const { return rookery() / std::string(id); }

    // `wrapper`, when given, is a program and its arguments that start the
    // tool, which comes after them with `args`.
    process::Command command(const std::vector<std::string>& args,
                             const std::optional<std::string>& session = std::nullopt,
                             const std::vector<std::string>& wrapper = {}) const {
        process::Command command(wrapper.empty() ? tool_path : wrapper.front());
        if (!wrapper.empty()) {
            command.args(std::vector<std::string>(wrapper.begin() + 1, wrapper.end()));
            command.arg(tool_path);
        }
        command.args(args)
            .env("HOME", path().string())
            .env("USERPROFILE", path().string())
            .env("NST_HOME", nst().string());
        if (session) {
            command.env("ROOK_SESSION_ID", *session);
        } else {
            command.env_remove("ROOK_SESSION_ID");
        }
        return command;
    }

    ToolRun run(const std::vector<std::string>& args, std::string input = "",
                const std::optional<std::string>& session = std::nullopt,
                const std::vector<std::string>& wrapper = {}) const {
        process::Result<process::Output> result =
            command(args, session, wrapper).stdin_bytes(std::move(input)).output();
        if (!result.ok()) throw std::runtime_error(result.error().message());
        return {result.value().exit_code(), result.value().stdout_bytes,
                result.value().stderr_bytes};
    }

    // Lays down a perch by hand, as a host or another tool version would.
    void lay_perch(std::string_view id, std::string_view info_json) const {
        std::filesystem::create_directories(perch(id) / "inbox");
        write_file(perch(id) / "ready", "");
        write_file(perch(id) / "info.json", info_json);
    }

private:
    static process::TempDir create() {
        auto dir = process::TempDir::create();
        if (!dir.ok()) throw std::runtime_error(dir.error().message());
        return std::move(dir).value();
    }

    process::TempDir dir_;
};

// A record as the host writes it.
inline std::string perch_record(std::string_view id, long pid, std::string_view session,
                                std::string_view state) {
    return "{\"rook_id\":\"" + std::string(id) + "\",\"pid\":" + std::to_string(pid) +
           ",\"mode\":\"listen\",\"started\":\"2026-01-01T00:00:00Z\",\"session_id\":\"" +
           std::string(session) + "\",\"state\":\"" + std::string(state) + "\"}";
}

// `rook poll ...` in the background. Standard output is collected on a thread
// of its own so that large messages never stall the poller.
class Poller {
public:
    Poller(const ToolHome& home, const std::vector<std::string>& args,
           const std::optional<std::string>& session = std::nullopt)
        : child_(start(home, args, session)) {
        auto out = child_.take_stdout();
        auto err = child_.take_stderr();
        if (!out || !err) throw std::runtime_error("the poller has no output pipes");
        err_fd_ = std::move(*err);
        reader_ = std::thread([this, fd = std::move(*out)]() mutable {
            char buffer[65536];
            // Polls instead of blocking, so the test can always stop the reader,
            // even when a stray copy of the pipe's write end keeps it open.
            while (!stop_reading_) {
                pollfd ready{fd.get(), POLLIN, 0};
                if (::poll(&ready, 1, 50) <= 0) continue;
                auto got = fd.read_some(buffer, sizeof buffer);
                if (!got.ok() || got.value() == 0) break;
                out_.append(buffer, got.value());
            }
            reader_done_ = true;
        });
    }
    Poller(const Poller&) = delete;
    Poller& operator=(const Poller&) = delete;
    ~Poller() {
        if (!finished_) {
            (void)child_.kill();
            (void)child_.wait();
        }
        stop_reader();
    }

    // Reads standard error until it holds `marker`. False when the stream
    // ends first or the watchdog runs out.
    bool await_stderr(std::string_view marker) {
        auto give_up = std::chrono::steady_clock::now() + watchdog;
        while (err_.find(marker) == std::string::npos) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                give_up - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            pollfd ready{err_fd_.get(), POLLIN, 0};
            if (::poll(&ready, 1, static_cast<int>(left.count())) <= 0) continue;
            char buffer[4096];
            auto got = err_fd_.read_some(buffer, sizeof buffer);
            if (!got.ok() || got.value() == 0) return false;
            err_.append(buffer, got.value());
        }
        return true;
    }

    // Waits for the poller to exit and returns its exit code; nothing when the
    // watchdog ran out (the poller is then killed).
    std::optional<int> finish() {
        auto give_up = std::chrono::steady_clock::now() + watchdog;
        while (true) {
            auto status = child_.try_wait();
            if (!status.ok()) throw std::runtime_error(status.error().message());
            if (status.value()) {
                finished_ = true;
                // The output ends with the poller, unless another process holds
                // the pipe too; then the watchdog decides.
                while (!reader_done_ && std::chrono::steady_clock::now() < give_up) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                }
                stop_reader();
                return status.value()->exit_code();
            }
            if (std::chrono::steady_clock::now() > give_up) return std::nullopt;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    // Everything written to standard output; complete once finish() returned.
    const std::string& out() const { return out_; }
    const std::string& err_seen() const { return err_; }

private:
    void stop_reader() {
        stop_reading_ = true;
        if (reader_.joinable()) reader_.join();
    }

    static process::Child start(const ToolHome& home, const std::vector<std::string>& args,
                                const std::optional<std::string>& session) {
        std::vector<std::string> full{"poll"};
        full.insert(full.end(), args.begin(), args.end());
        auto child = home.command(full, session).spawn();
        if (!child.ok()) throw std::runtime_error(child.error().message());
        return std::move(child).value();
    }

    process::Child child_;
    process::Fd err_fd_;
    std::string err_;
    std::string out_;
    std::atomic<bool> stop_reading_{false};
    std::atomic<bool> reader_done_{false};
    std::thread reader_;
    bool finished_ = false;
};

// One message as a poller hands it over.
struct Received {
    std::string body;
    std::string from;
};

// Splits a poller's output into messages: each is its body followed by a
// line "__REPLY_TO__:<from>". Bodies must end in a line feed.
inline std::vector<Received> parse_poll_output(std::string_view out) {
    constexpr std::string_view marker = "__REPLY_TO__:";
    std::vector<Received> messages;
    std::size_t body_start = 0;
    std::size_t search = 0;
    while (search < out.size()) {
        std::size_t at = out.find(marker, search);
        if (at == std::string_view::npos) break;
        if (at != 0 && out[at - 1] != '\n') {
            search = at + 1;
            continue;
        }
        std::size_t line_end = out.find('\n', at);
        if (line_end == std::string_view::npos)
            throw std::runtime_error("unterminated __REPLY_TO__ line");
        messages.push_back(
            {std::string(out.substr(body_start, at - body_start)),
             std::string(out.substr(at + marker.size(), line_end - at - marker.size()))});
        body_start = search = line_end + 1;
    }
    if (body_start != out.size()) throw std::runtime_error("output after the last message");
    return messages;
}

}  // namespace rook::testing
