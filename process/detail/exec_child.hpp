// What a new child does between its clone and its exec.
//
// The child is cloned with CLONE_VM | CLONE_VFORK: it runs in this program's
// memory, on a stack of its own, while the starting thread waits. So it may
// make system calls only: no allocation, no locks, nothing that touches the
// C library's or a sanitizer's state. Its source file is compiled without
// sanitizers for that reason.
#pragma once

namespace process::detail {

// Everything the child needs, prepared by the parent.
struct ExecPlan {
    const char* const* candidates = nullptr;  // paths to try in turn, null-terminated
    char* const* argv = nullptr;
    char* const* envp = nullptr;
    int stdin_fd = -1;  // -1: the child keeps this program's descriptor
    int stdout_fd = -1;
    int stderr_fd = -1;
    int parent_pid = 0;
    int last_signal = 64;    // the highest signal number
    int descriptor_cap = 0;  // where closing stops when close_range is missing

    // Written by the child when it cannot exec: the errno of the failed step.
    // Stays 0 when the exec succeeded.
    int error = 0;
};

// The child's entry, as clone() calls it with an ExecPlan. In the child:
// every signal gets its default disposition; the child leads a process group
// of its own; it is killed when the thread that started it ends; the given
// descriptors become 0, 1 and 2 and every other descriptor is closed; the
// signal mask is cleared; then each candidate path is executed in turn (a
// PATH search: a missing file tries the next one). Never returns.
int exec_child(void* raw);

}  // namespace process::detail
