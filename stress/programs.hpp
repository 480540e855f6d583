// The child program the stress test starts; its path is fixed at build time.
#pragma once

#include <string_view>

namespace stress {

// process/helper_child.cpp: short children with chosen output, exit code or
// signal, and long-lived tickers.
inline constexpr std::string_view kHelperChild = HELPER_CHILD;

}  // namespace stress
