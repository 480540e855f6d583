// Copying a test's home as the test left it, before it is removed. Links are
// copied as links and never followed; a named pipe, socket or device is left
// out (opening one could block, or reach outside the home), and so is
// whatever cannot be read.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace harness {

// Copies the tree at `from` to `to`, which must not exist yet. Files keep
// their permission bits, folders get at least the owner's rights (so that the
// copy can be removed again). Returns a line for each entry left out, with
// its path inside the tree and the reason; a `to` that cannot be made is one
// such line for the whole tree.
std::vector<std::string> copy_tree(const std::filesystem::path& from,
                                   const std::filesystem::path& to);

}  // namespace harness
