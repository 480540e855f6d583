// Working out the caller's own perch id. Every command that needs it goes
// through resolve_own_id, so all of them follow the same rules:
//   1. an id on the command line wins;
//   2. else the normal (non-worker) perches whose record names the session
//      in ROOK_SESSION_ID; of several, those the host lists as live agents
//      are preferred, and of those the lowest id in byte order;
//   3. else the caller cannot be determined.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "rook/perch.hpp"

namespace rook {

struct IdentityQuery {
    std::optional<std::string> explicit_id;  // from the command line
    std::optional<std::string> session_id;   // ROOK_SESSION_ID, when set and non-empty
};

struct Resolution {
    std::optional<std::string> id;      // the caller's perch id, when found
    std::string failure;                // why not, when !id
    std::vector<std::string> warnings;  // things skipped on the way
};

// Loads the host's live agent ids; may throw rook::Error on bad content.
using LiveIdsLoader = std::function<std::vector<std::string>()>;

// Decides from the perches found on disk. `live_ids` is only called when
// several perches qualify; its failure becomes a warning, not an error.
Resolution resolve_own_id(const IdentityQuery& query, const std::vector<PerchEntry>& perches,
                          const LiveIdsLoader& live_ids);

// The text every command shows when it cannot determine the caller's perch.
inline constexpr const char* kResolutionErrorText = "Could not determine your perch";

}  // namespace rook
