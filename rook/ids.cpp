#include "rook/ids.hpp"

#include <algorithm>

#include "rook/error.hpp"

namespace rook {

std::optional<std::string> id_problem(std::string_view id) {
    if (id.empty()) return "the id is empty";
    if (id == "." || id == "..") return "\"" + std::string(id) + "\" is not a perch id";
    if (id.find('/') != std::string_view::npos) return "the id contains '/'";
    if (id.find('\0') != std::string_view::npos) return "the id contains a NUL byte";
    if (id.size() > max_id_length) {
        return "the id is longer than " + std::to_string(max_id_length) + " bytes";
    }
    return std::nullopt;
}

void require_valid_id(std::string_view id, std::string_view role) {
    if (auto problem = id_problem(id)) {
        throw Error("invalid " + std::string(role) + " id '" + std::string(id) + "': " + *problem);
    }
}

bool is_worker(std::string_view id, std::string_view state) {
    if (state == "working") return true;
    auto marker = id.rfind("-w");
    if (marker == std::string_view::npos) return false;
    auto digits = id.substr(marker + 2);
    if (digits.empty()) return false;
    return std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace rook
