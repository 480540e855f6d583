// The entry point: hands the process arguments and the registry to the harness.
#include <string>
#include <vector>

#include "harness/entry.hpp"
#include "runner/registry.hpp"

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv, argv + argc);
    return harness::run(args, runner::registry());
}
