// Naming and making the private temporary directories of process/temp_dir.hpp.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>

#include "base/result.hpp"

namespace process::detail {

// ".tmp" and 6 characters drawn from A-Z, a-z and 0-9. Thread-safe.
std::string random_temp_name();

// Creates `parent`/<name> with mode 0700 for the first name from `draw_name`
// that is not taken, trying at most `attempts` names. Any failure other than
// a taken name is reported at once.
base::Result<std::filesystem::path> create_unique_dir(const std::filesystem::path& parent,
                                                      const std::function<std::string()>& draw_name,
                                                      std::size_t attempts);

}  // namespace process::detail
