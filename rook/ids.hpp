// Perch ids: which ids are safe to use as a folder name inside the rookery
// and on a line of the tool's output, and which perches are workers.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace rook {

// Longest id accepted: an id is one folder name.
inline constexpr std::size_t kMaxIdLength = 255;

// Why `text` cannot stand on one line of output or in a JSON record, or
// nothing when it can: it holds a control character (a byte below 0x20, NUL
// included, or DEL) or is not valid UTF-8. The answer reads "contains ..." or
// "is not ...".
std::optional<std::string> text_problem(std::string_view text);

// Why `id` cannot name a perch, or nothing when it can. Refused: the empty id,
// "." and "..", ids holding '/' (they could leave the rookery), ids that fail
// text_problem, and ids longer than one folder name may be.
std::optional<std::string> id_problem(std::string_view id);

// Throws rook::Error naming `role` (e.g. "recipient") when `id` is refused.
void require_valid_id(std::string_view id, std::string_view role);

// `text` with control characters and bytes that are not UTF-8 written as
// escapes (\n, \t, \r, \xNN), so that a refused value shows on one line.
std::string printable(std::string_view text);

// A worker perch is one whose id ends in "-w" and one or more digits, or
// whose recorded state is "working". Workers are never anyone's own perch.
bool is_worker(std::string_view id, std::string_view state);

}  // namespace rook
