// One function per command. Each takes the arguments after the command's
// name, writes status markers to standard error and listings or messages to
// standard output, and returns the exit code. Wrong command lines throw
// rook::UsageError; other failures throw rook::Error.
#pragma once

#include <span>
#include <string>

#include "rook/context.hpp"

namespace rook::commands {

using Args = std::span<const std::string>;

// Perch lifecycle.
int setup(Context& ctx, Args args);
int stop(Context& ctx, Args args);
int list(Context& ctx, Args args);
int reboot(Context& ctx, Args args);

// Messages.
int deliver(Context& ctx, Args args);
int send(Context& ctx, Args args);
int reply(Context& ctx, Args args);
int poll(Context& ctx, Args args);

// Sessions.
int session_resume(Context& ctx, Args args);
int cleanup_session(Context& ctx, Args args);

// The live family.
int live_commune(Context& ctx, Args args);
int live_signoff(Context& ctx, Args args);
int live_psyche_download(Context& ctx, Args args);

}  // namespace rook::commands
