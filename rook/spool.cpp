/*
 * Turns messages into files and back, and moves them through a perch's folders. A sender's message
 * is encoded, written aside in the perch folder, renamed into the inbox and then noted under its
 * sender's name. A poller locks the inbox, reads what waits there and gets a HandOver, which keeps
 * the lock and deletes the files on commit(). Storing takes no lock, so messages may arrive during
 * a hand-over.
 */
#include "rook/spool.hpp"

#include <sys/file.h>

#include <algorithm>
#include <cerrno>

#include "base/retry.hpp"
#include "rook/error.hpp"
#include "rook/ids.hpp"
#include "rook/json_fields.hpp"

namespace rook {

namespace {

constexpr std::string_view kMessageSuffix = ".msg";
constexpr const char* kSendersFolder = "senders";

// The size test is strict, so a bare ".msg" is refused, and it keeps the substr() start in range.
bool is_message_name(std::string_view name) {
    return name.size() > kMessageSuffix.size() && name.front() != '.' &&
           name.substr(name.size() - kMessageSuffix.size()) == kMessageSuffix;
}

// Blocks until the current holder lets go. The lock belongs to the open folder behind inbox.fd(),
// so the caller has to keep `inbox` open for as long as it needs the lock.
void lock(const files::Dir& inbox) {
    if (base::retry_on_eintr([&] { return ::flock(inbox.fd(), LOCK_EX); }) != 0) {
        throw Error(system_message("cannot lock " + inbox.path().string(), errno));
    }
}

// The messages in `inbox`, in arrival order.
std::vector<SpooledMessage> read_waiting(const files::Dir& inbox) {
    std::vector<std::string> names = inbox.names();
    std::erase_if(names, [](const std::string& name) { return !is_message_name(name); });
    // Names from ordered_unique_name() sort by age, so sorting the text gives arrival order.
    std::sort(names.begin(), names.end());

    std::vector<SpooledMessage> result;
    result.reserve(names.size());
    for (auto& name : names) {
        std::optional<std::string> bytes = inbox.read(name);
        // waiting() reads without the lock, so a poller may delete a file between the listing and
        // this read.
        if (!bytes) {
            continue;
        }
        try {
            result.push_back(SpooledMessage{name, decode_message(*bytes)});
        } catch (const Error& e) {
            // One damaged file ends the whole read, so no message is returned until it is gone;
            // the path tells the user which one.
            throw Error("damaged message file " + inbox.path_of(name).string() +
                        " (remove it to go on): " + e.what());
        }
    }
    return result;
}

}  // namespace

// dump() escapes line feeds inside strings, so the first raw line feed ends the header and the
// body may hold any bytes.
std::string encode_message(const Message& message) {
    Json header;
    header["from"] = message.from;
    header["deferred"] = message.deferred;
    std::string text = header.dump();
    text += '\n';
    text += message.body;
    return text;
}

Message decode_message(std::string_view bytes) {
    auto line_end = bytes.find('\n');
    if (line_end == std::string_view::npos) {
        throw Error("the message has no header line");
    }
    Json header;
    try {
        header = parse_object(bytes.substr(0, line_end));
    } catch (const Error& e) {
        throw Error(std::string("the message header is malformed: ") + e.what());
    }
    auto from = header.find("from");
    auto deferred = header.find("deferred");
    if (from == header.end() || !from->is_string() || deferred == header.end() ||
        !deferred->is_boolean()) {
        throw Error(R"(the message header lacks "from" or "deferred")");
    }
    const auto& sender = from->get_ref<const std::string&>();
    // The sender ends up in the reply line of format_for_poller(), where a line feed in it would
    // start a line of its own.
    if (auto problem = id_problem(sender)) {
        throw Error("the message header names an invalid sender: " + *problem);
    }
    return Message{sender, deferred->get<bool>(), std::string(bytes.substr(line_end + 1))};
}

std::string format_for_poller(const Message& message) {
    std::string text = message.body;
    // empty() comes first because back() on an empty string is undefined.
    if (text.empty() || text.back() != '\n') {
        text += '\n';
    }
    text += "__REPLY_TO__:";
    text += message.from;
    text += '\n';
    return text;
}

void HandOver::commit() {
    // Deletes by name only what was read under the lock, so later arrivals stay. If a removal
    // throws, the files not yet reached remain waiting.
    for (const auto& spooled : messages_) {
        inbox_.remove_file(spooled.name);
    }
}

std::optional<std::string> Spool::store(const Message& message) const {
    const files::Dir& perch = perch_.dir();
    const std::string aside = ".incoming-" + files::ordered_unique_name();
    std::string name;
    try {
        perch.write_new(aside, encode_message(message));
        std::optional<files::Dir> inbox = perch.sub(kInboxFolder);
        if (!inbox) {
            throw Error("the perch '" + perch_.id() + "' has no inbox");
        }
        // The final name is taken just before the rename, so a large message
        // written slowly does not sort ahead of one that arrived before it.
        name = files::ordered_unique_name() + std::string(kMessageSuffix);
        if (!perch.move(aside, *inbox, name)) {
            throw Error("the message vanished from " + perch.path_of(aside).string());
        }
    } catch (const Error&) {
        try {
            perch.remove_file(aside);
        } catch (const Error&) {
            // The perch may be gone with it; nothing else to undo.
        }
        // A stop moved the perch away and deleted it while the message was
        // on its way: as if the message had come a moment later.
        if (!perch_.in_place()) {
            return std::nullopt;
        }
        // The inner handler has ended by now, so this rethrows the first error and not one from
        // the cleanup.
        throw;
    }
    try {
        // Comes after the move, so the note never names a message that did not reach the inbox.
        perch.make_sub(kSendersFolder).replace(message.from, name);
    } catch (const Error&) {
        // The message is in; a perch stopped since needs no sender note.
        if (perch_.in_place()) {
            throw;
        }
    }
    return name;
}

std::vector<SpooledMessage> Spool::waiting() const {
    std::optional<files::Dir> inbox = perch_.dir().sub(kInboxFolder);
    if (!inbox) {
        return {};
    }
    return read_waiting(*inbox);
}

std::optional<HandOver> Spool::take_if_awake() const {
    // An inbox of its own: the lock belongs to this open folder only.
    std::optional<files::Dir> inbox = perch_.dir().sub(kInboxFolder);
    if (!inbox) {
        return std::nullopt;
    }
    // Locking before reading makes a second poller list the inbox only after the first has
    // finished, so it does not see messages already committed.
    lock(*inbox);
    std::vector<SpooledMessage> messages = read_waiting(*inbox);
    bool awake = std::ranges::any_of(messages, [](const auto& m) { return !m.message.deferred; });
    if (!awake) {
        // Leaving here closes `inbox`, which releases the lock.
        return std::nullopt;
    }
    return HandOver(std::move(*inbox), std::move(messages));
}

std::optional<std::string> Spool::last_message_from(std::string_view from) const {
    std::optional<files::Dir> senders = perch_.dir().sub(kSendersFolder);
    // The folder first appears when a message is stored, so a new perch has none.
    if (!senders) {
        return std::nullopt;
    }
    return senders->read(from, files::kMaxRecordSize);
}

}  // namespace rook
