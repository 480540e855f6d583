/*
 * Reads the host's list of live ids, treating an absent folder, file or "ids" key as an empty list
 * and adding the file's path to each rook::Error raised on the way.
 */
#include "rook/host.hpp"

#include "rook/error.hpp"
#include "rook/files.hpp"
#include "rook/json_fields.hpp"

namespace rook {

std::vector<std::string> read_live_agent_ids(const std::optional<std::filesystem::path>& host_dir) {
    if (!host_dir) {
        return {};
    }
    std::filesystem::path path = *host_dir / "LIVE_AGENT_IDS.json";
    try {
        // The host's own file, outside the tool's home: a link there is the host's choice.
        std::optional<std::string> text = files::read_file(path, files::kMaxRecordSize);
        if (!text) {
            return {};
        }
        Json object = parse_object(*text);
        auto ids = object.find("ids");
        if (ids == object.end()) {
            return {};
        }
        std::vector<std::string> result;
        if (ids->is_array()) {
            for (const auto& id : *ids) {
                // Stopping early leaves result shorter than the array, so the size check below
                // refuses the whole list: ["a",1] gives 1 against 2, while [] gives 0 against 0
                // and passes.
                if (!id.is_string()) {
                    break;
                }
                result.push_back(id.get<std::string>());
            }
            if (result.size() == ids->size()) {
                return result;
            }
        }
        throw Error("\"ids\" is not a list of strings");
    } catch (const Error& e) {
        throw Error("cannot use " + path.string() + ": " + e.what());
    }
}

}  // namespace rook
