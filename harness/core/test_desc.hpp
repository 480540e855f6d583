// The constant description of one registered test.
#pragma once

#include <algorithm>
#include <span>
#include <string_view>

namespace harness {

// Where a test's name stands in its source file (1-based line and column);
// the span covers exactly the name.
struct SourceSpan {
    std::string_view file;
    unsigned start_line = 0;
    unsigned start_column = 0;
    unsigned end_line = 0;
    unsigned end_column = 0;
};

enum class TestKind { unit, integration };

struct TestDesc {
    std::string_view name;
    void (*entry)() = nullptr;
    SourceSpan span{};
    bool ignored = false;
    std::string_view ignore_reason{};  // empty: none
    bool should_fail = false;
    TestKind kind = TestKind::integration;
};

// Registry order: ascending byte order of names, no duplicates.
constexpr bool is_strictly_sorted_by_name(std::span<const TestDesc> registry) {
    return std::adjacent_find(registry.begin(), registry.end(),
                              [](const TestDesc& a, const TestDesc& b) {
                                  return !(a.name < b.name);
                              }) == registry.end();
}

}  // namespace harness
