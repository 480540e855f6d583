#include "rook/host.hpp"

#include "rook/error.hpp"
#include "rook/files.hpp"
#include "rook/json.hpp"

namespace rook {

std::vector<std::string> read_live_agent_ids(const std::optional<std::filesystem::path>& host_dir) {
    if (!host_dir) return {};
    std::filesystem::path path = *host_dir / "LIVE_AGENT_IDS.json";
    auto text = files::read_if_exists(path);
    if (!text) return {};
    json::Object object;
    try {
        object = json::parse_object(*text);
    } catch (const json::ParseError& e) {
        throw Error("cannot use " + path.string() + ": " + e.what());
    }
    const json::Value* ids = json::find(object, "ids");
    if (ids == nullptr) return {};
    if (const auto* list = std::get_if<json::StringList>(ids)) return *list;
    throw Error("cannot use " + path.string() + ": \"ids\" is not a list of strings");
}

}  // namespace rook
