// Counting report lines in the stress test's own tests.
#pragma once

#include <cstddef>
#include <sstream>
#include <string>
#include <string_view>

namespace stress {

inline std::size_t count_lines_starting(const std::string& text, std::string_view start) {
    std::size_t count = 0;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with(start)) {
            ++count;
        }
    }
    return count;
}

}  // namespace stress
