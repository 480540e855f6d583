// The one long-lived thread that starts every child of this program.
//
// A child asks the kernel to kill it when the thread that started it ends
// (PR_SET_PDEATHSIG), so that no child outlives this program, even one that
// is killed with SIGKILL and can clean up nothing. That request follows the
// starting thread, not the process: a child started by a test's own thread
// would die as soon as that test ended. Children are therefore started from
// this thread, which lives until the program ends.
#pragma once

#include <functional>

#include "base/result.hpp"

namespace process::detail {

// Runs `job` on the launcher thread and waits for it to finish. The thread is
// created on first use, with every signal blocked. Fails only when the thread
// cannot be created.
base::Result<base::Done> run_on_launcher_thread(const std::function<void()>& job);

}  // namespace process::detail
