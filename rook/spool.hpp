// The message store of one perch. Each message is one file in inbox/, written
// aside in the perch folder and renamed in, so a reader never sees half a
// message; names sort in arrival order. A file holds one JSON header line
// ({"from":...,"deferred":...}) followed by the body bytes.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rook {

struct Message {
    std::string from;
    bool deferred = false;  // waits without waking a poller
    std::string body;

    bool operator==(const Message&) const = default;
};

std::string encode_message(const Message& message);
// Throws rook::Error when the header line is missing or malformed.
Message decode_message(std::string_view bytes);

// The text a poller writes for one message: the body, a line feed when the
// body does not end with one, then "__REPLY_TO__:<from>\n".
std::string format_for_poller(const Message& message);

struct SpooledMessage {
    std::string name;  // file name inside inbox/
    Message message;
};

// Messages a poller has taken out of the inbox but not yet handed over. Until
// commit() they sit beside the inbox and can be given back.
class ClaimedBatch {
public:
    ClaimedBatch(std::filesystem::path perch_dir, std::vector<SpooledMessage> messages);
    ClaimedBatch(ClaimedBatch&&) noexcept = default;
    ClaimedBatch& operator=(ClaimedBatch&&) = delete;
    ClaimedBatch(const ClaimedBatch&) = delete;
    ClaimedBatch& operator=(const ClaimedBatch&) = delete;
    // Gives back whatever was neither committed nor given back.
    ~ClaimedBatch();

    const std::vector<SpooledMessage>& messages() const noexcept { return messages_; }
    bool has_normal_message() const;

    // Deletes the claimed files: the messages have been handed over.
    void commit();
    // Moves the claimed files back into the inbox under their own names.
    void give_back();

private:
    std::filesystem::path claimed_path(const std::string& name) const;

    std::filesystem::path perch_dir_;
    std::vector<SpooledMessage> messages_;
    bool settled_ = false;
};

class Spool {
public:
    explicit Spool(std::filesystem::path perch_dir) : perch_dir_(std::move(perch_dir)) {}

    const std::filesystem::path& perch_dir() const noexcept { return perch_dir_; }
    std::filesystem::path inbox() const { return perch_dir_ / "inbox"; }

    // Stores `message` in the inbox and records its sender for replies; returns
    // the file name. Throws rook::Error (e.g. when the perch is gone).
    std::string store(const Message& message) const;

    // The waiting messages, in arrival order. Files that vanish while being
    // read (another poller took them) are left out. Throws rook::Error on a
    // damaged message file.
    std::vector<SpooledMessage> waiting() const;

    // When at least one waiting message is not deferred: claims every waiting
    // message, deferred ones included, and returns them in arrival order.
    // Otherwise (or when another poller took the normal ones first) nothing.
    std::optional<ClaimedBatch> claim_if_awake() const;

    // The name of the last message stored here from `from`, if any; kept
    // after the message itself has been polled.
    std::optional<std::string> last_message_from(std::string_view from) const;

private:
    std::filesystem::path perch_dir_;
};

}  // namespace rook
