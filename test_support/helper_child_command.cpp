/*
 * Builds commands for the helper child from the path that the build passes in as a macro.
 */
#include "test_support/helper_child_command.hpp"

#ifndef HELPER_CHILD
#error "HELPER_CHILD must name the built native_rook_helper_child"
#endif

namespace test_support {

const std::string& helper_child_path() {
    // Made on the first call and kept until exit, so callers may hold the reference.
    static const std::string path = HELPER_CHILD;
    return path;
}

process::Command helper_child(std::initializer_list<std::string> arguments) {
    return process::Command(helper_child_path()).args(arguments);
}

}  // namespace test_support
