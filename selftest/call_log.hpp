// The fault tool's call log: when ROOK_CALL_LOG names a file, each call of the
// tool appends one line to it with what the call was given, so that a test
// can compare the runs of a replay with the runs of the test it repeats:
//
//   call home=<HOME> args=<a>,<b> stdin=<bytes> env=<NAME>=<value>;... home_shape=<ok|...>
//        files=<path>:<kind>[:<size>:<digest>],...
//
// Every field's bytes are percent-encoded (all but letters, digits and
// "._-/"), so a line holds no space, comma, semicolon or line feed of its
// own. In args, env and files the value of HOME reads "<HOME>". The files
// are those found under HOME at the call's start, sorted, links not
// followed: "d" a folder, "f" a file with its size and an FNV-1a digest of
// its bytes, "l" a link with its target, "o" anything else. The standard
// input is read to its end, and handed on unchanged, when it is a pipe or a
// file; then the log holds it, else "stdin=-".
#pragma once

#include "selftest/invocation.hpp"

namespace selftest {

inline constexpr const char* kCallLogVariable = "ROOK_CALL_LOG";

// The variables whose values each line shows ("-" for one that is unset).
inline constexpr const char* kLoggedVariables[] = {"HOME", "USERPROFILE", "NST_HOME",
                                                   "ROOK_SESSION_ID"};

// Appends the call's line when ROOK_CALL_LOG is set; exits with a message on
// a failure to do so.
void log_call_if_asked(const Invocation& call);

}  // namespace selftest
