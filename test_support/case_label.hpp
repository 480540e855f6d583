// Parameterised cases named by their label: in the names GoogleTest gives
// them (which ctest lists) and wherever a failure shows a case, instead of a
// dump of its raw bytes. Every case type of a parameterised suite has a
// `label` member, made of letters, digits and underscores.
#pragma once

#include <ostream>
#include <string>

#include <gtest/gtest.h>

namespace test_support {

template <class Case>
concept Labelled = requires(const Case& c) { std::string(c.label); };

// The name generator of INSTANTIATE_TEST_SUITE_P: each case after its label.
struct CaseLabel {
    template <Labelled Case>
    std::string operator()(const ::testing::TestParamInfo<Case>& case_info) const {
        return std::string(case_info.param.label);
    }
};

// Prints a case as its label. GoogleTest looks for PrintTo in the namespace
// of the case type: a test file brings this one there with
// `using test_support::PrintTo;`.
template <Labelled Case>
void PrintTo(const Case& c, std::ostream* out) {
    *out << c.label;
}

}  // namespace test_support
