#include "rook/spool.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <system_error>

#include "rook/error.hpp"
#include "rook/files.hpp"
#include "rook/json.hpp"

namespace fs = std::filesystem;

namespace rook {

namespace {

constexpr std::string_view message_suffix = ".msg";
constexpr std::string_view claimed_prefix = ".taken-";

bool is_message_name(std::string_view name) {
    return name.size() > message_suffix.size() && name.front() != '.' &&
           name.substr(name.size() - message_suffix.size()) == message_suffix;
}

fs::path senders_dir(const fs::path& perch_dir) { return perch_dir / "senders"; }

}  // namespace

std::string encode_message(const Message& message) {
    std::string text = json::write({{"from", message.from}, {"deferred", message.deferred}});
    text += '\n';
    text += message.body;
    return text;
}

Message decode_message(std::string_view bytes) {
    auto line_end = bytes.find('\n');
    if (line_end == std::string_view::npos) throw Error("the message has no header line");
    json::Object header;
    try {
        header = json::parse_object(bytes.substr(0, line_end));
    } catch (const json::ParseError& e) {
        throw Error(std::string("the message header is malformed: ") + e.what());
    }
    const std::string* from = json::find_string(header, "from");
    const json::Value* deferred = json::find(header, "deferred");
    if (from == nullptr || deferred == nullptr || !std::holds_alternative<bool>(*deferred)) {
        throw Error(R"(the message header lacks "from" or "deferred")");
    }
    return Message{*from, std::get<bool>(*deferred), std::string(bytes.substr(line_end + 1))};
}

std::string format_for_poller(const Message& message) {
    std::string text = message.body;
    if (text.empty() || text.back() != '\n') text += '\n';
    text += "__REPLY_TO__:";
    text += message.from;
    text += '\n';
    return text;
}

ClaimedBatch::ClaimedBatch(fs::path perch_dir, std::vector<SpooledMessage> messages)
    : perch_dir_(std::move(perch_dir)), messages_(std::move(messages)) {}

ClaimedBatch::~ClaimedBatch() {
    if (!settled_ && !messages_.empty()) {
        try {
            give_back();
        } catch (const Error&) {
            // Destructors must not throw; the files stay beside the inbox.
        }
    }
}

fs::path ClaimedBatch::claimed_path(const std::string& name) const {
    return perch_dir_ / (std::string(claimed_prefix) + name);
}

bool ClaimedBatch::has_normal_message() const {
    return std::ranges::any_of(messages_,
                               [](const auto& spooled) { return !spooled.message.deferred; });
}

void ClaimedBatch::commit() {
    settled_ = true;
    for (const auto& spooled : messages_) {
        std::error_code ec;
        fs::remove(claimed_path(spooled.name), ec);
        if (ec)
            throw Error("cannot delete " + claimed_path(spooled.name).string() + ": " +
                        ec.message());
    }
}

void ClaimedBatch::give_back() {
    settled_ = true;
    std::string failures;
    for (const auto& spooled : messages_) {
        fs::path back = perch_dir_ / "inbox" / spooled.name;
        if (::rename(claimed_path(spooled.name).c_str(), back.c_str()) != 0) {
            failures += " " + system_message(spooled.name, errno);
        }
    }
    if (!failures.empty()) throw Error("cannot return messages to the inbox:" + failures);
}

std::string Spool::store(const Message& message) const {
    fs::path aside = perch_dir_ / (".incoming-" + files::ordered_unique_name());
    files::write_new(aside, encode_message(message));
    // The final name is taken just before the rename, so a large message
    // written slowly does not sort ahead of one that arrived before it.
    std::string name = files::ordered_unique_name() + std::string(message_suffix);
    if (::rename(aside.c_str(), (inbox() / name).c_str()) != 0) {
        int saved = errno;
        ::unlink(aside.c_str());
        throw Error(system_message("cannot move the message into " + inbox().string(), saved));
    }
    fs::path senders = senders_dir(perch_dir_);
    std::error_code ec;
    fs::create_directory(senders, ec);
    if (ec) throw Error("cannot create " + senders.string() + ": " + ec.message());
    files::write_then_rename(perch_dir_ / (".sender-" + files::ordered_unique_name()),
                             senders / message.from, name);
    return name;
}

std::vector<SpooledMessage> Spool::waiting() const {
    std::vector<std::string> names;
    std::error_code ec;
    fs::directory_iterator it(inbox(), ec);
    if (ec) throw Error("cannot list " + inbox().string() + ": " + ec.message());
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (is_message_name(name)) names.push_back(std::move(name));
    }
    if (ec) throw Error("cannot list " + inbox().string() + ": " + ec.message());
    std::sort(names.begin(), names.end());

    std::vector<SpooledMessage> result;
    for (auto& name : names) {
        fs::path path = inbox() / name;
        auto bytes = files::read_if_exists(path);
        if (!bytes) continue;
        try {
            result.push_back(SpooledMessage{name, decode_message(*bytes)});
        } catch (const Error& e) {
            throw Error("damaged message file " + path.string() +
                        " (remove it to go on): " + e.what());
        }
    }
    return result;
}

std::optional<ClaimedBatch> Spool::claim_if_awake() const {
    std::vector<SpooledMessage> waiting_now = waiting();
    bool awake = false;
    for (const auto& spooled : waiting_now) awake = awake || !spooled.message.deferred;
    if (!awake) return std::nullopt;

    std::vector<SpooledMessage> claimed;
    for (auto& spooled : waiting_now) {
        fs::path from = inbox() / spooled.name;
        fs::path to = perch_dir_ / (std::string(claimed_prefix) + spooled.name);
        if (::rename(from.c_str(), to.c_str()) == 0) {
            claimed.push_back(std::move(spooled));
        } else if (errno != ENOENT) {
            int saved = errno;
            ClaimedBatch partial(perch_dir_, std::move(claimed));
            partial.give_back();
            throw Error(system_message("cannot take " + from.string(), saved));
        }
    }
    ClaimedBatch batch(perch_dir_, std::move(claimed));
    if (!batch.has_normal_message()) {
        batch.give_back();
        return std::nullopt;
    }
    return batch;
}

std::optional<std::string> Spool::last_message_from(std::string_view from) const {
    return files::read_if_exists(senders_dir(perch_dir_) / std::string(from));
}

}  // namespace rook
