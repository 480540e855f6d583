// The message store of one perch. Each message is one file in inbox/, written
// aside in the perch folder and renamed in, so a reader never sees half a
// message; names sort in arrival order. A file holds one JSON header line
// ({"from":...,"deferred":...}) followed by the body bytes.
//
// A poller hands messages over without claiming them first: it locks the
// inbox, writes the messages out and deletes them only once they were written
// whole. A poller that dies on the way leaves them in the inbox, and its lock
// ends with it, so the next poll hands them over again.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rook/files.hpp"
#include "rook/perch.hpp"

namespace rook {

struct Message {
    std::string from;
    bool deferred = false;  // waits without waking a poller
    std::string body;

    bool operator==(const Message&) const = default;
};

std::string encode_message(const Message& message);
// Throws rook::Error when the header line is missing or malformed, or when
// its sender is not a valid id.
Message decode_message(std::string_view bytes);

// The text a poller writes for one message: the body, a line feed when the
// body does not end with one, then "__REPLY_TO__:<from>\n".
std::string format_for_poller(const Message& message);

struct SpooledMessage {
    std::string name;  // file name inside inbox/
    Message message;
};

// Messages a poller is handing over. The inbox stays locked against other
// pollers until the hand-over ends; the messages stay in the inbox until
// commit() deletes them.
class HandOver {
public:
    HandOver(files::Dir locked_inbox, std::vector<SpooledMessage> messages)
        : inbox_(std::move(locked_inbox)), messages_(std::move(messages)) {}

    const std::vector<SpooledMessage>& messages() const noexcept { return messages_; }

    // Deletes the messages: they have been handed over. Throws rook::Error.
    void commit();

private:
    files::Dir inbox_;  // closing it releases the lock
    std::vector<SpooledMessage> messages_;
};

class Spool {
public:
    explicit Spool(const PerchFolder& perch) : perch_(perch) {}

    // Stores `message` in the inbox and records its sender for replies;
    // returns the file name, or nothing when the perch was stopped before the
    // message reached its inbox. Throws rook::Error.
    std::optional<std::string> store(const Message& message) const;

    // The waiting messages, in arrival order. Files that vanish while being
    // read are left out. Throws rook::Error on a damaged message file.
    std::vector<SpooledMessage> waiting() const;

    // Locks the inbox against other pollers (waiting for one that is handing
    // over). When at least one waiting message is not deferred, returns every
    // waiting message, deferred ones included, in arrival order, with the
    // lock held. Otherwise (or when the inbox is gone) nothing.
    std::optional<HandOver> take_if_awake() const;

    // The name of the last message stored here from `from`, if any; kept
    // after the message itself has been polled.
    std::optional<std::string> last_message_from(std::string_view from) const;

private:
    const PerchFolder& perch_;
};

}  // namespace rook
