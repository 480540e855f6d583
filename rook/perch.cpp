#include "rook/perch.hpp"

#include <algorithm>
#include <array>
#include <limits>

#include "rook/error.hpp"
#include "rook/ids.hpp"
#include "rook/json_fields.hpp"

namespace fs = std::filesystem;

namespace rook {

namespace {

constexpr const char* kInfoFile = "info.json";
constexpr const char* kReadyFile = "ready";
constexpr const char* kTrashFolder = "trash";

// Every name the tool itself opens inside a perch.
constexpr std::array<const char*, 6> kOwnEntries = {kInboxFolder, kReadyFile,    kInfoFile,
                                                    "senders",    "commune.log", "signoff.json"};

// A text member of a record: one that may be printed on a line of output.
std::string text_member(const Json& record, const char* key) {
    const std::string& value = string_member(record, key);
    if (auto problem = text_problem(value)) {
        throw Error(std::string("the member \"") + key + "\" " + *problem);
    }
    return value;
}

std::int64_t integer_member(const Json& record, const char* key) {
    auto member = record.find(key);
    if (member == record.end() || !member->is_number_integer() ||
        (member->is_number_unsigned() &&
         member->get<std::uint64_t>() >
             static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))) {
        throw Error(std::string("no integer member \"") + key + "\"");
    }
    return member->get<std::int64_t>();
}

}  // namespace

std::string to_json(const PerchInfo& info) {
    Json record;
    record["rook_id"] = info.rook_id;
    record["pid"] = info.pid;
    record["mode"] = info.mode;
    record["started"] = info.started;
    record["session_id"] = info.session_id;
    record["state"] = info.state;
    return record.dump();
}

PerchInfo perch_info_from_json(std::string_view text) {
    Json record = parse_object(text);
    PerchInfo info;
    info.rook_id = text_member(record, "rook_id");
    info.pid = integer_member(record, "pid");
    info.mode = text_member(record, "mode");
    info.started = text_member(record, "started");
    info.session_id = text_member(record, "session_id");
    info.state = text_member(record, "state");
    return info;
}

PerchInfo new_perch_info(std::string_view id, std::int64_t caller_pid, std::string session_id) {
    PerchInfo info;
    info.rook_id = std::string(id);
    info.pid = caller_pid;
    info.mode = "listen";
    info.started = files::utc_timestamp();
    info.session_id = std::move(session_id);
    info.state = is_worker(id, "") ? "working" : "listener";
    return info;
}

bool PerchFolder::is_perch() const {
    if (dir_.kind(kReadyFile) == files::Kind::file) {
        return true;
    }
    try {
        read_info();
        return true;
    } catch (const Error&) {
        return false;
    }
}

PerchInfo PerchFolder::read_info() const {
    fs::path path = dir_.path_of(kInfoFile);
    std::optional<std::string> text;
    try {
        text = dir_.read(kInfoFile, files::kMaxRecordSize);
    } catch (const Error& e) {
        throw Error("the record of the perch '" + id_ + "' is unreadable: " + e.what());
    }
    if (!text) {
        throw Error("the perch '" + id_ + "' has no record (" + path.string() + ")");
    }
    try {
        return perch_info_from_json(*text);
    } catch (const Error& e) {
        throw Error("the record " + path.string() + " is unusable: " + e.what());
    }
}

void PerchFolder::require_no_links() const {
    for (const char* name : kOwnEntries) {
        if (dir_.kind(name) == files::Kind::link) {
            throw Error("the perch '" + id_ + "' is unsafe: " + dir_.path_of(name).string() +
                        " is a symbolic link, and the tool follows no links inside a perch "
                        "(remove the link, or stop the perch)");
        }
    }
}

std::optional<PerchFolder> PerchStore::find(std::string_view id) const {
    std::optional<files::Dir> rookery = files::Dir::open(rookery_);
    if (!rookery) {
        return std::nullopt;
    }
    // A link is refused by sub(); a plain file is simply no perch.
    files::Kind kind = rookery->kind(id);
    if (kind != files::Kind::folder && kind != files::Kind::link) {
        return std::nullopt;
    }
    std::optional<files::Dir> dir = rookery->sub(id);
    if (!dir) {
        return std::nullopt;
    }
    PerchFolder folder(std::string(id), std::move(*dir), this->dir(id));
    folder.require_no_links();
    if (!folder.is_perch()) {
        return std::nullopt;
    }
    return folder;
}

PerchFolder PerchStore::make_folder(std::string_view id, bool& created) const {
    files::Dir rookery = files::Dir::open_or_create(rookery_);
    PerchFolder folder(std::string(id), rookery.make_sub(id, &created), dir(id));
    folder.require_no_links();
    folder.dir().make_sub(kInboxFolder);
    return folder;
}

void PerchStore::discard(const PerchFolder& folder) const {
    folder.dir().remove_empty(kInboxFolder);
    if (std::optional<files::Dir> rookery = files::Dir::open(rookery_)) {
        rookery->remove_empty(folder.id());
    }
}

void PerchStore::create(const PerchInfo& info) const {
    bool created = false;
    PerchFolder folder = make_folder(info.rook_id, created);
    write_record(folder, info);
    mark_ready(folder);
}

void PerchStore::write_record(const PerchFolder& folder, const PerchInfo& info) {
    folder.dir().replace(kInfoFile, to_json(info));
}

void PerchStore::mark_ready(const PerchFolder& folder) {
    folder.dir().make_sub(kInboxFolder);
    folder.dir().touch(kReadyFile);
}

PerchStore::Removal PerchStore::remove(std::string_view id) const {
    using Result = Removal::Result;
    std::optional<files::Dir> rookery = files::Dir::open(rookery_);
    if (!rookery) {
        return {Result::missing, ""};
    }
    switch (rookery->kind(id)) {
        case files::Kind::missing: return {Result::missing, ""};
        case files::Kind::folder: break;
        case files::Kind::link: return {Result::kept, "it is a symbolic link, not a perch folder"};
        default: return {Result::kept, "it is not a folder"};
    }
    std::optional<files::Dir> dir = rookery->sub(id);
    if (!dir) {
        return {Result::missing, ""};
    }
    if (!PerchFolder(std::string(id), std::move(*dir), this->dir(id)).is_perch()) {
        return {Result::kept, "it holds no readable record and no ready file, so it is no perch"};
    }
    files::Dir trash = files::Dir::open_or_create(rookery_.parent_path()).make_sub(kTrashFolder);
    std::string doomed = files::ordered_unique_name();
    if (!rookery->move(id, trash, doomed)) {
        return {Result::missing, ""};  // removed meanwhile
    }
    trash.remove_tree(doomed);
    return {Result::removed, ""};
}

std::vector<std::string> PerchStore::names() const {
    std::optional<files::Dir> rookery = files::Dir::open(rookery_);
    if (!rookery) {
        return {};
    }
    std::vector<std::string> names = rookery->names();
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<PerchEntry> PerchStore::entries() const {
    std::vector<PerchEntry> result;
    std::optional<files::Dir> rookery = files::Dir::open(rookery_);
    if (!rookery) {
        return result;
    }
    std::vector<std::string> names = rookery->names();
    std::sort(names.begin(), names.end());
    for (auto& id : names) {
        if (id_problem(id) || rookery->kind(id) != files::Kind::folder) {
            continue;
        }
        PerchEntry entry;
        try {
            std::optional<files::Dir> dir = rookery->sub(id);
            if (!dir) {
                continue;  // removed meanwhile
            }
            entry.info = PerchFolder(id, std::move(*dir), this->dir(id)).read_info();
            entry.has_info = true;
        } catch (const Error& e) {
            entry.info_error = e.what();
        }
        entry.id = std::move(id);
        result.push_back(std::move(entry));
    }
    return result;
}

}  // namespace rook
