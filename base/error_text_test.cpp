// The text of system errors, after the context a caller gives.
#include "base/error_text.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

namespace base {
namespace {

TEST(ErrorText, SaysWhatTheSystemSaysAfterTheContext) {
    EXPECT_EQ(error_text(errno_code(ENOENT)), std::strerror(ENOENT));
    EXPECT_EQ(error_text("cannot open '/x'", errno_code(EACCES)),
              std::string("cannot open '/x': ") + std::strerror(EACCES));
    EXPECT_EQ(error_text(std::make_error_code(std::errc::broken_pipe)), std::strerror(EPIPE));
    // A code the system has no words for still names itself.
    EXPECT_NE(error_text(errno_code(99999)).find("99999"), std::string::npos);
}

}  // namespace
}  // namespace base
