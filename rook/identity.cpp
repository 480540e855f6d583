/*
 * Decides the caller's perch in one of two ways: an explicit id is checked for form only, without
 * looking for its perch, while a session id is matched against the perch records. Records without
 * info and a failing live list become warnings, and each return leaves either id or failure set.
 */
#include "rook/identity.hpp"

#include <algorithm>

#include "rook/error.hpp"
#include "rook/ids.hpp"

namespace rook {

Resolution resolve_own_id(const IdentityQuery& query, const std::vector<PerchEntry>& perches,
                          const LiveIdsLoader& live_ids) {
    Resolution result;
    if (query.explicit_id) {
        if (auto problem = id_problem(*query.explicit_id)) {
            result.failure = "the id '" + *query.explicit_id + "' is invalid: " + *problem;
        } else {
            result.id = *query.explicit_id;
        }
        return result;
    }
    if (!query.session_id) {
        result.failure = "no id was given and ROOK_SESSION_ID is not set";
        return result;
    }

    std::vector<std::string> candidates;
    for (const auto& perch : perches) {
        if (!perch.has_info) {
            result.warnings.push_back("skipped perch '" + perch.id + "': " + perch.info_error);
            continue;
        }
        if (perch.info.session_id == *query.session_id && !is_worker(perch.id, perch.info.state)) {
            candidates.push_back(perch.id);
        }
    }
    if (candidates.empty()) {
        result.failure = "no id was given and no perch belongs to session '" + *query.session_id +
                         "' (ROOK_SESSION_ID)";
        return result;
    }
    // Makes both the live search and the final fallback pick the lowest id, whatever order the
    // perches came in.
    std::sort(candidates.begin(), candidates.end());

    if (candidates.size() > 1) {
        try {
            std::vector<std::string> live = live_ids();
            // Walking the candidates, not the live list, keeps the host's order out of the choice:
            // alpha and beta against live gamma, beta gives beta.
            for (const auto& id : candidates) {
                if (std::find(live.begin(), live.end(), id) != live.end()) {
                    result.id = id;
                    return result;
                }
            }
        } catch (const Error& e) {
            result.warnings.push_back(std::string("ignored the host's live agent ids: ") +
                                      e.what());
        }
    }
    result.id = candidates.front();
    return result;
}

}  // namespace rook
