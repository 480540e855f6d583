// Finding the call that a reported source location points at, so a test can
// confirm that a failure is located at the check that raised it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace selftest {

struct CallSite {
    std::string callee;                 // the name written before the parenthesis
    std::vector<std::string> literals;  // contents of the string literals among its arguments
};

struct ParsedCall {
    std::optional<CallSite> call;
    std::string error;
};

// The call whose opening parenthesis stands at `line`:`column` (both 1-based)
// of `source`, as a compiler reports the location of a call. String literals
// are unescaped (\" \\ \n \t); raw string literals are taken as written.
ParsedCall call_at(std::string_view source, unsigned line, unsigned column);

}  // namespace selftest
