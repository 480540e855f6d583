// File operations the stores share: whole-file reads, atomic replacement and
// names that sort in creation order.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace rook::files {

// The whole file, or nothing when it does not exist. Throws rook::Error on
// any other failure.
std::optional<std::string> read_if_exists(const std::filesystem::path& path);

// Creates `path`, which must not exist yet, with `content`. On failure the
// partial file is removed. Throws rook::Error.
void write_new(const std::filesystem::path& path, std::string_view content);

// Writes `content` to a fresh file `aside` (which must not exist), then
// renames it to `target`, so readers see either the old or the whole new file.
// `aside` must be on the same file system as `target`. Throws rook::Error.
void write_then_rename(const std::filesystem::path& aside, const std::filesystem::path& target,
                       std::string_view content);

// Writes the whole of `content` to `fd`, retrying short writes; false on error
// (errno tells why).
bool write_all(int fd, std::string_view content);

// Reads `fd` to its end. Throws rook::Error naming `what` on a read error.
std::string read_all(int fd, std::string_view what);

// Appends `content` to `path` (created when missing) with one O_APPEND write
// sequence. Throws rook::Error.
void append(const std::filesystem::path& path, std::string_view content);

// A name unique on this machine that sorts after every name this function
// returned earlier on this machine (up to clock steps): nanoseconds since the
// epoch, process id and a per-process counter, all zero-padded.
std::string ordered_unique_name();

// Current UTC time as "YYYY-MM-DDTHH:MM:SSZ".
std::string utc_timestamp();

}  // namespace rook::files
