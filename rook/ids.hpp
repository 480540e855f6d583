// Perch ids: which ids are safe to use as a folder name inside the rookery,
// and which perches are workers.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace rook {

// Longest id accepted: an id is one folder name.
inline constexpr std::size_t max_id_length = 255;

// Why `id` cannot name a perch, or nothing when it can. Refused: the empty id,
// "." and "..", ids holding '/' or NUL (they could leave the rookery), and ids
// longer than one folder name may be.
std::optional<std::string> id_problem(std::string_view id);

// Throws rook::Error naming `role` (e.g. "recipient") when `id` is refused.
void require_valid_id(std::string_view id, std::string_view role);

// A worker perch is one whose id ends in "-w" and one or more digits, or
// whose recorded state is "working". Workers are never anyone's own perch.
bool is_worker(std::string_view id, std::string_view state);

}  // namespace rook
