// The folder that --keep-failed DIR fills, and the program's own folders in
// it. The program removes only what it made: a folder it kept carries a mark
// file, and holds only what the program writes into it. A folder that a run
// would replace and that is not of that kind, a DIR that is a link, or a
// test name that cannot be a folder name, is refused before any test runs.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>

#include "base/result.hpp"
#include "harness/core/test_desc.hpp"

namespace harness {

// The mark file in each kept folder.
inline constexpr std::string_view kKeptMark = ".kept-by-native_rook";

// Where a failed run of `test` is kept: DIR/<test>, or, for a run that is one
// of several repetitions, DIR/<test>/<repetition>; with --retries, each
// failed attempt in a folder of its own in that one: .../attempt-<attempt>.
std::filesystem::path kept_folder_of(const std::filesystem::path& dir, std::string_view test,
                                     std::optional<std::size_t> repetition,
                                     std::optional<std::size_t> attempt = std::nullopt);

// Every refusal of prepare_keep_dir, found without making or removing
// anything: for a missing DIR, whether it could be made.
base::Result<base::Done> check_keep_dir(const std::filesystem::path& dir,
                                        std::span<const TestDesc* const> selected);

// Before any test runs: makes DIR if it is missing; refuses a DIR that is a
// link or not a folder, one the program cannot write into, a selected test
// whose name cannot be a folder name, and a DIR/<test> of a selected test
// that the program did not keep. Then removes the folders an earlier run kept
// for the selected tests, so that after this run DIR/<test> is there exactly
// for the tests that failed in it. Folders of tests not selected stay.
base::Result<base::Done> prepare_keep_dir(const std::filesystem::path& dir,
                                          std::span<const TestDesc* const> selected);

// Makes the kept folder of one failed run or attempt (and the folders that
// hold it: the test's, the repetition's), each with its mark. Fails when the
// folder is there already.
base::Result<std::filesystem::path> make_kept_folder(
    const std::filesystem::path& dir, std::string_view test, std::optional<std::size_t> repetition,
    std::optional<std::size_t> attempt = std::nullopt);

// Writes `bytes` as a new file in a kept folder, with `mode`.
base::Result<base::Done> write_kept_file(const std::filesystem::path& file, std::string_view bytes,
                                         unsigned mode);

}  // namespace harness
