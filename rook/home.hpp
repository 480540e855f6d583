// Where the tool keeps its data: NST_HOME, else $HOME/.nst, else
// $USERPROFILE/.nst; and the host agent's settings folder, $HOME/.zodizu.
#pragma once

#include <filesystem>
#include <optional>

#include "rook/env.hpp"

namespace rook {

struct Home {
    std::filesystem::path nst_dir;  // the tool family's folder
    // The host agent's settings folder; absent without a user home.
    std::optional<std::filesystem::path> host_dir;

    std::filesystem::path rookery() const { return nst_dir / "rookery"; }
};

// Throws rook::Error when neither NST_HOME, HOME nor USERPROFILE is set.
Home locate_home(const Env& env);

}  // namespace rook
