/*
 * Builds both folder paths from environment variables alone, without checking that either exists.
 */
#include "rook/home.hpp"

#include "rook/error.hpp"

namespace rook {

Home locate_home(const Env& env) {
    auto user_home = env.get_non_empty("HOME");
    if (!user_home) {
        user_home = env.get_non_empty("USERPROFILE");
    }
    auto nst = env.get_non_empty("NST_HOME");
    if (!nst && !user_home) {
        throw Error("cannot find the tool's home: set NST_HOME, HOME or USERPROFILE");
    }
    Home home;
    // When nst is absent user_home is set, because the check above threw when both were missing.
    home.nst_dir = nst ? std::filesystem::path(*nst) : std::filesystem::path(*user_home) / ".nst";
    if (user_home) {
        home.host_dir = std::filesystem::path(*user_home) / ".zodizu";
    }
    return home;
}

}  // namespace rook
