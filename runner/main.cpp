// The entry point: hands the process arguments, the registry and the path of
// the tool under test, fixed when this program was built, to the harness.
#include <string>
#include <vector>

#include "harness/entry.hpp"
#include "runner/registry.hpp"
#include "runner/rook_bin_path.hpp"

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv, argv + argc);
    return harness::run(args, runner::registry(), ROOK_BIN_PATH);
}
