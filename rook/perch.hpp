// The perch store: one folder per agent id under <nst>/rookery, holding
// inbox/ (waiting messages), ready (marks the perch as ready) and info.json
// (the perch's record).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace rook {

// The six members of info.json, in the order they are written.
struct PerchInfo {
    std::string rook_id;
    std::int64_t pid = 0;
    std::string mode;
    std::string started;     // UTC, "YYYY-MM-DDTHH:MM:SSZ"
    std::string session_id;  // empty when the perch belongs to no session
    std::string state;       // "listener", or "working" for workers

    bool operator==(const PerchInfo&) const = default;
};

std::string to_json(const PerchInfo& info);
// Throws rook::Error when the text is not a record with the six members.
PerchInfo perch_info_from_json(std::string_view text);

// The record `setup` writes for `id`: the caller's pid and session, mode
// "listen", now, and the state that matches the id ("working" for worker ids).
PerchInfo new_perch_info(std::string_view id, std::int64_t caller_pid, std::string session_id);

// A perch as found on disk: its id, and its record or why it cannot be read.
struct PerchEntry {
    std::string id;
    bool has_info = false;
    PerchInfo info;          // valid when has_info
    std::string info_error;  // why the record is unusable, when !has_info
};

class PerchStore {
public:
    explicit PerchStore(std::filesystem::path rookery) : rookery_(std::move(rookery)) {}

    const std::filesystem::path& rookery() const noexcept { return rookery_; }
    std::filesystem::path dir(std::string_view id) const { return rookery_ / std::string(id); }
    std::filesystem::path inbox(std::string_view id) const { return dir(id) / "inbox"; }

    // Whether `id` has a perch folder. A missing rookery means no perches.
    bool exists(std::string_view id) const;

    // Creates the perch (and every missing parent) or re-readies an existing
    // one: inbox/ is created when missing and kept otherwise, ready is
    // (re)created, info.json is replaced with `info`. Throws rook::Error.
    void create(const PerchInfo& info) const;

    // Re-readies an existing perch without touching its record or inbox.
    void mark_ready(std::string_view id) const;

    // Removes the perch; false when there was none. The folder is first moved
    // out of the rookery in one step, so no command ever sees half a perch and
    // a waiting poller notices at once. Throws rook::Error.
    bool remove(std::string_view id) const;

    // Ids of all perches, in byte order. A missing rookery means none.
    std::vector<std::string> ids() const;

    // All perches with their records, in byte order of their ids.
    std::vector<PerchEntry> entries() const;

    // The record of `id`. Throws rook::Error when it is missing or unusable.
    PerchInfo read_info(std::string_view id) const;

private:
    std::filesystem::path trash_dir() const;

    std::filesystem::path rookery_;
};

}  // namespace rook
