// The perch store: one folder per agent id under <nst>/rookery, holding
// inbox/ (waiting messages), ready (marks the perch as ready) and info.json
// (the perch's record). A folder there is a perch when it is a real folder,
// not a link, that holds a ready file or a readable record; the store removes
// nothing else.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rook/files.hpp"

namespace rook {

// The folder of a perch that holds its waiting messages.
inline constexpr const char* kInboxFolder = "inbox";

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
// Throws rook::Error when the text is not a record with the six members, or
// when one of its texts could not stand on a line of output (see text_problem).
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

// One perch folder, open. Work on it goes through the open folder, so a perch
// that is stopped meanwhile is noticed rather than followed to a new place.
class PerchFolder {
public:
    PerchFolder(std::string id, files::Dir dir, std::filesystem::path entry)
        : id_(std::move(id)), dir_(std::move(dir)), entry_(std::move(entry)) {}

    const std::string& id() const noexcept { return id_; }
    const files::Dir& dir() const noexcept { return dir_; }

    // Whether the folder still stands at its place in the rookery; a stop
    // moves it away before it deletes it.
    bool in_place() const { return dir_.is_at(entry_); }
    // A ready file or a readable record: what makes a folder a perch.
    bool is_perch() const;
    // Throws rook::Error when the record is missing or unusable.
    PerchInfo read_info() const;
    // Throws rook::Error naming the first of the perch's own entries (inbox,
    // ready, info.json and the rest) that is a symbolic link.
    void require_no_links() const;

private:
    std::string id_;
    files::Dir dir_;
    std::filesystem::path entry_;
};

class PerchStore {
public:
    explicit PerchStore(std::filesystem::path rookery) : rookery_(std::move(rookery)) {}

    const std::filesystem::path& rookery() const noexcept { return rookery_; }
    std::filesystem::path dir(std::string_view id) const { return rookery_ / std::string(id); }

    // The perch `id`; nothing when there is none (no folder, or a folder that
    // is not a perch). Throws rook::Error when its entry in the rookery or
    // one of its own entries is a symbolic link.
    std::optional<PerchFolder> find(std::string_view id) const;

    // The folder of `id` with its inbox, created as needed (the rookery too).
    // A new folder is no perch yet: it has no record and no ready file.
    // `created` tells whether this call made the folder. Throws as find().
    PerchFolder make_folder(std::string_view id, bool& created) const;
    // Removes a folder that make_folder created, as long as it holds nothing
    // but its empty inbox.
    void discard(const PerchFolder& folder) const;

    // Creates the perch, or re-readies an existing one: inbox/ is created
    // when missing and kept otherwise, info.json is replaced with `info`, and
    // ready is created when missing. Throws rook::Error.
    void create(const PerchInfo& info) const;
    // Replaces the folder's record with `info`.
    static void write_record(const PerchFolder& folder, const PerchInfo& info);
    // Re-readies the folder without touching its record: inbox/ and ready
    // are created when missing.
    static void mark_ready(const PerchFolder& folder);

    struct Removal {
        enum class Result { removed, missing, kept };
        Result result;
        std::string why_kept;  // when kept: why the entry is no perch
    };
    // Removes the perch `id`. Anything at `id` that is not a perch (a link,
    // a file, a folder without a readable record or a ready file) is kept.
    // The folder is first moved out of the rookery in one step, so no command
    // ever sees half a perch and a waiting poller notices at once; it is then
    // deleted without following any link in it. Throws rook::Error.
    Removal remove(std::string_view id) const;

    // The names of every entry in the rookery, sorted. A missing rookery
    // means none.
    std::vector<std::string> names() const;

    // Every real folder in the rookery named by a valid id, with its record,
    // in byte order of the ids.
    std::vector<PerchEntry> entries() const;

private:
    std::filesystem::path rookery_;
};

}  // namespace rook
