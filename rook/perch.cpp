#include "rook/perch.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "rook/error.hpp"
#include "rook/files.hpp"
#include "rook/ids.hpp"
#include "rook/json.hpp"

namespace fs = std::filesystem;

namespace rook {

namespace {

constexpr const char* info_file = "info.json";
constexpr const char* ready_file = "ready";

void make_directories(const fs::path& path) {
    std::error_code ec;
    fs::create_directories(path, ec);
    if (ec) throw Error("cannot create " + path.string() + ": " + ec.message());
}

void touch_empty(const fs::path& path) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) throw Error(system_message("cannot create " + path.string(), errno));
    ::close(fd);
}

const std::string& required_string(const json::Object& object, const char* key) {
    const std::string* value = json::find_string(object, key);
    if (value == nullptr) {
        throw Error(std::string("the record has no string member \"") + key + "\"");
    }
    return *value;
}

}  // namespace

std::string to_json(const PerchInfo& info) {
    return json::write({
        {"rook_id", info.rook_id},
        {"pid", info.pid},
        {"mode", info.mode},
        {"started", info.started},
        {"session_id", info.session_id},
        {"state", info.state},
    });
}

PerchInfo perch_info_from_json(std::string_view text) {
    json::Object object;
    try {
        object = json::parse_object(text);
    } catch (const json::ParseError& e) {
        throw Error(e.what());
    }
    PerchInfo info;
    info.rook_id = required_string(object, "rook_id");
    const std::int64_t* pid = json::find_integer(object, "pid");
    if (pid == nullptr) throw Error("the record has no integer member \"pid\"");
    info.pid = *pid;
    info.mode = required_string(object, "mode");
    info.started = required_string(object, "started");
    info.session_id = required_string(object, "session_id");
    info.state = required_string(object, "state");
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

bool PerchStore::exists(std::string_view id) const {
    struct stat st {};
    return ::stat(dir(id).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void PerchStore::create(const PerchInfo& info) const {
    fs::path perch = dir(info.rook_id);
    make_directories(perch / "inbox");
    files::write_then_rename(perch / (".info-" + files::ordered_unique_name()), perch / info_file,
                             to_json(info));
    touch_empty(perch / ready_file);
}

void PerchStore::mark_ready(std::string_view id) const {
    fs::path perch = dir(id);
    // Only the inbox itself: a perch removed meanwhile must not come back half-made.
    std::error_code ec;
    fs::create_directory(perch / "inbox", ec);
    if (ec) throw Error("cannot create " + (perch / "inbox").string() + ": " + ec.message());
    touch_empty(perch / ready_file);
}

fs::path PerchStore::trash_dir() const { return rookery_.parent_path() / "trash"; }

bool PerchStore::remove(std::string_view id) const {
    if (!exists(id)) return false;
    fs::path trash = trash_dir();
    make_directories(trash);
    fs::path doomed = trash / files::ordered_unique_name();
    if (::rename(dir(id).c_str(), doomed.c_str()) != 0) {
        if (errno == ENOENT) return false;  // someone else removed it first
        throw Error(system_message("cannot remove the perch " + dir(id).string(), errno));
    }
    std::error_code ec;
    fs::remove_all(doomed, ec);
    if (ec) throw Error("cannot delete " + doomed.string() + ": " + ec.message());
    return true;
}

std::vector<std::string> PerchStore::ids() const {
    std::vector<std::string> result;
    std::error_code ec;
    fs::directory_iterator it(rookery_, ec);
    if (ec) {
        if (ec == std::errc::no_such_file_or_directory) return result;
        throw Error("cannot list " + rookery_.string() + ": " + ec.message());
    }
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        std::error_code type_ec;
        if (it->is_directory(type_ec)) result.push_back(it->path().filename().string());
    }
    if (ec) throw Error("cannot list " + rookery_.string() + ": " + ec.message());
    std::sort(result.begin(), result.end());
    return result;
}

std::vector<PerchEntry> PerchStore::entries() const {
    std::vector<PerchEntry> result;
    for (auto& id : ids()) {
        PerchEntry entry;
        entry.id = id;
        try {
            entry.info = read_info(id);
            entry.has_info = true;
        } catch (const Error& e) {
            entry.info_error = e.what();
        }
        result.push_back(std::move(entry));
    }
    return result;
}

PerchInfo PerchStore::read_info(std::string_view id) const {
    fs::path path = dir(id) / info_file;
    auto text = files::read_if_exists(path);
    if (!text)
        throw Error("the perch '" + std::string(id) + "' has no record (" + path.string() + ")");
    try {
        return perch_info_from_json(*text);
    } catch (const Error& e) {
        throw Error("the record " + path.string() + " is unusable: " + e.what());
    }
}

}  // namespace rook
