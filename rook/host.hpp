// Reading the host agent's record of live agent ids, .zodizu/LIVE_AGENT_IDS.json:
// {"ids":[...],"last_used":"..."}.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace rook {

// The ids the host lists as live; empty when the file (or the host folder)
// is absent. Throws rook::Error with the file's path when it cannot be read
// or its content is not such an object.
std::vector<std::string> read_live_agent_ids(const std::optional<std::filesystem::path>& host_dir);

}  // namespace rook
