// Shows a parameterised case by its label in test names and failure messages,
// instead of gtest's dump of its raw bytes (which holds pointer values).
#pragma once

#include <ostream>
#include <string_view>

namespace rook::testing {

// Test files bring it into the namespace of their case types with
// `using testing::PrintTo;`.
template <class Case>
    requires requires(const Case& c) { std::string_view(c.label); }
void PrintTo(const Case& c, std::ostream* out) {
    *out << c.label;
}

}  // namespace rook::testing
