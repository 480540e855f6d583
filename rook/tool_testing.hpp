// Helpers for tests that drive the built tool: a private home, runs to
// completion, and a background poller whose waits are bounded by a watchdog
// that fails the test instead of hanging it.
#pragma once

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "base/shared_text.hpp"
#include "process/background_reader.hpp"
#include "process/command.hpp"
#include "process/temp_dir.hpp"

namespace rook::testing {

inline const std::string kToolPath = ROOK_TOOL_PATH;

// Generous: only a broken tool ever reaches it.
inline constexpr std::chrono::seconds kWatchdog{60};

struct ToolRun {
    int code = -1;
    std::string out;
    std::string err;
};

inline void write_file(const std::filesystem::path& path, std::string_view content) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(content.data(), static_cast<std::streamsize>(content.size()));
    if (!file.flush()) {
        throw std::runtime_error("cannot write " + path.string());
    }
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
        process::Command command(wrapper.empty() ? kToolPath : wrapper.front());
        if (!wrapper.empty()) {
            command.args(std::vector<std::string>(wrapper.begin() + 1, wrapper.end()));
            command.arg(kToolPath);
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
        base::Result<process::Output> result =
            command(args, session, wrapper).stdin_bytes(std::move(input)).output();
        if (!result.ok()) {
            throw std::runtime_error(result.error().message());
        }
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
        if (!dir.ok()) {
            throw std::runtime_error(dir.error().message());
        }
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

// `rook poll ...` in the background. Both output streams are collected on
// threads of their own, so that large messages never stall the poller.
class Poller {
public:
    Poller(const ToolHome& home, const std::vector<std::string>& args,
           const std::optional<std::string>& session = std::nullopt)
        : child_(start(home, args, session)),
          out_reader_(process::collect(take(child_.take_stdout()), out_)),
          err_reader_(process::collect(take(child_.take_stderr()), err_)) {}
    Poller(const Poller&) = delete;
    Poller& operator=(const Poller&) = delete;
    // Kills a poller that was not waited for; the readers stop with it.
    ~Poller() {
        if (!finished_) {
            (void)child_.kill();
            (void)child_.wait();
        }
    }

    // Waits until standard error holds `marker`. False when the stream ends
    // first or the watchdog runs out.
    bool await_stderr(std::string_view marker) {
        return err_->wait_until(
            [marker](std::string_view text) { return text.find(marker) != text.npos; }, kWatchdog);
    }

    // Waits for the poller to exit and returns its exit code; nothing when the
    // watchdog ran out (the poller is then killed).
    std::optional<int> finish() {
        const auto give_up = std::chrono::steady_clock::now() + kWatchdog;
        auto status = child_.wait_for(kWatchdog);
        if (!status.ok()) {
            throw std::runtime_error(status.error().message());
        }
        if (!status.value()) {
            return std::nullopt;
        }
        finished_ = true;
        // The output ends with the poller, unless another process holds the
        // pipe too; then the watchdog decides, and the reader is stopped.
        (void)out_reader_.wait_for(give_up - std::chrono::steady_clock::now());
        out_reader_.stop();
        out_reader_.wait();
        return status.value()->exit_code();
    }

    // Everything written to standard output; complete once finish() returned.
    std::string out() const { return out_->copy(); }
    // What standard error held so far.
    std::string err_seen() const { return err_->copy(); }

private:
    static process::Child start(const ToolHome& home, const std::vector<std::string>& args,
                                const std::optional<std::string>& session) {
        std::vector<std::string> full{"poll"};
        full.insert(full.end(), args.begin(), args.end());
        auto child = home.command(full, session).spawn();
        if (!child.ok()) {
            throw std::runtime_error(child.error().message());
        }
        return std::move(child).value();
    }

    static base::Fd take(std::optional<base::Fd> stream) {
        if (!stream) {
            throw std::runtime_error("the poller has no output pipes");
        }
        return std::move(*stream);
    }

    process::Child child_;
    bool finished_ = false;
    std::shared_ptr<base::SharedText> out_ = std::make_shared<base::SharedText>();
    std::shared_ptr<base::SharedText> err_ = std::make_shared<base::SharedText>();
    // Declared last: released first, before the texts they fill.
    process::BackgroundReader out_reader_;
    process::BackgroundReader err_reader_;
};

// One message as a poller hands it over.
struct Received {
    std::string body;
    std::string from;
};

// Splits a poller's output into messages: each is its body followed by a
// line "__REPLY_TO__:<from>". Bodies must end in a line feed.
inline std::vector<Received> parse_poll_output(std::string_view out) {
    constexpr std::string_view kMarker = "__REPLY_TO__:";
    std::vector<Received> messages;
    std::size_t body_start = 0;
    std::size_t search = 0;
    while (search < out.size()) {
        std::size_t at = out.find(kMarker, search);
        if (at == std::string_view::npos) {
            break;
        }
        if (at != 0 && out[at - 1] != '\n') {
            search = at + 1;
            continue;
        }
        std::size_t line_end = out.find('\n', at);
        if (line_end == std::string_view::npos) {
            throw std::runtime_error("unterminated __REPLY_TO__ line");
        }
        messages.push_back(
            {std::string(out.substr(body_start, at - body_start)),
             std::string(out.substr(at + kMarker.size(), line_end - at - kMarker.size()))});
        body_start = search = line_end + 1;
    }
    if (body_start != out.size()) {
        throw std::runtime_error("output after the last message");
    }
    return messages;
}

}  // namespace rook::testing
