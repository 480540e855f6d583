/*
 * Builds the name shown for a run, adding the repetition number when there is one.
 */
#include "harness/core/test_run.hpp"

namespace harness {

std::string run_name(std::string_view test_name, std::optional<std::size_t> repetition) {
    std::string name(test_name);
    if (repetition) {
        name += " (repetition " + std::to_string(*repetition) + ")";
    }
    return name;
}

}  // namespace harness
