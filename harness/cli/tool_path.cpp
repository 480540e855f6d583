/*
 * Compares paths by the file they name, and uses that to warn when the environment names another
 * tool than the built-in one. File system errors are taken as error codes, so an unreadable path
 * leads to a comparison of the texts and not to an exception.
 */
#include "harness/cli/tool_path.hpp"

#include <system_error>

namespace harness {
namespace {

namespace fs = std::filesystem;

bool exists_here(const fs::path& path) {
    std::error_code error;
    return fs::exists(path, error) && !error;
}

fs::path normalised(const fs::path& path) {
    std::error_code error;
    const fs::path absolute = fs::absolute(path, error);
    return (error ? path : absolute).lexically_normal();
}

}  // namespace

bool names_same_file(const fs::path& first, const fs::path& second) {
    // When equivalent fails even so, for example because a file vanished after the check, control
    // falls through to the comparison of paths.
    if (exists_here(first) && exists_here(second)) {
        std::error_code error;
        const bool same = fs::equivalent(first, second, error);
        if (!error) {
            return same;
        }
    }
    return normalised(first) == normalised(second);
}

std::string tool_path_warning(std::string_view built_in, const Console& console) {
    if (built_in.empty()) {
        return {};
    }
    const std::string variable(kToolPathVariable);
    const auto value = console.environment(variable);
    // An empty string as the result means there is nothing to print.
    if (!value || value->empty() || names_same_file(*value, built_in)) {
        return {};
    }
    return "warning: " + variable + "=" + *value +
           " is ignored at run time; this program tests the tool it was built with: " +
           std::string(built_in) + "\n";
}

}  // namespace harness
