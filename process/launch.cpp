#include "process/launch.hpp"

#include <signal.h>
#include <spawn.h>

#include <climits>
#include <cstring>
#include <string_view>
#include <utility>

namespace process {
namespace {

bool has_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

// Owns a posix_spawn_file_actions_t for the duration of one launch.
class FileActions {
public:
    FileActions() : status_(posix_spawn_file_actions_init(&actions_)) {}
    ~FileActions() {
        if (status_ == 0) {
            posix_spawn_file_actions_destroy(&actions_);
        }
    }
    FileActions(const FileActions&) = delete;
    FileActions& operator=(const FileActions&) = delete;

    int status() const noexcept { return status_; }
    // dup2 in the child clears close-on-exec on the target, so 0, 1 and 2 stay
    // open across exec while the pipe ends themselves close.
    int wire(int fd, int target) {
        return fd < 0 ? 0 : posix_spawn_file_actions_adddup2(&actions_, fd, target);
    }
    const posix_spawn_file_actions_t* get() const noexcept { return &actions_; }

private:
    posix_spawn_file_actions_t actions_{};
    int status_;
};

// The C library keeps the signals it reserves for itself (numbers from 32 up
// to SIGRTMIN) out of sigfillset(), and a spawned child whose default set
// lacks them starts with them ignored; an ignored disposition survives exec.
// sigaddset() refuses these numbers, so their bits are set directly, in the
// kernel's layout that sigset_t shares: bit n-1 stands for signal n.
void add_reserved_signals(sigset_t& set) {
    constexpr int first_reserved = 32;
    constexpr int bits_per_word = static_cast<int>(sizeof(unsigned long) * CHAR_BIT);
    unsigned long words[sizeof(sigset_t) / sizeof(unsigned long)];
    std::memcpy(words, &set, sizeof words);
    for (int signal_number = first_reserved; signal_number < SIGRTMIN; ++signal_number) {
        const int bit = signal_number - 1;
        words[bit / bits_per_word] |= 1UL << (bit % bits_per_word);
    }
    std::memcpy(&set, words, sizeof words);
}

// Owns a posix_spawnattr_t that resets the child's signal state. Without it a
// child inherits the mask of whichever thread spawned it and every signal this
// process ignores (SIGPIPE, for one).
class CleanSignalAttributes {
public:
    CleanSignalAttributes() : status_(posix_spawnattr_init(&attributes_)) {
        if (status_ != 0) {
            return;
        }
        sigset_t all;
        sigset_t none;
        sigfillset(&all);
        add_reserved_signals(all);
        sigemptyset(&none);
        status_ = posix_spawnattr_setsigdefault(&attributes_, &all);
        if (status_ == 0) {
            status_ = posix_spawnattr_setsigmask(&attributes_, &none);
        }
        if (status_ == 0) {
            status_ = posix_spawnattr_setflags(&attributes_,
                                               POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
        }
    }
    ~CleanSignalAttributes() { posix_spawnattr_destroy(&attributes_); }
    CleanSignalAttributes(const CleanSignalAttributes&) = delete;
    CleanSignalAttributes& operator=(const CleanSignalAttributes&) = delete;

    int status() const noexcept { return status_; }
    const posix_spawnattr_t* get() const noexcept { return &attributes_; }

private:
    posix_spawnattr_t attributes_{};
    int status_;
};

std::vector<char*> c_strings(const std::vector<std::string>& texts, const std::string* first) {
    std::vector<char*> pointers;
    pointers.reserve(texts.size() + 2);
    if (first != nullptr) {
        pointers.push_back(const_cast<char*>(first->c_str()));
    }
    for (const std::string& text : texts) {
        pointers.push_back(const_cast<char*>(text.c_str()));
    }
    pointers.push_back(nullptr);
    return pointers;
}

}  // namespace

Result<int> launch(const LaunchRequest& request) {
    const std::string context = "cannot start '" + request.program + "'";
    if (has_nul(request.program)) {
        return Error(context + ": the program name contains a NUL byte");
    }
    for (const std::string& argument : request.arguments) {
        if (has_nul(argument)) {
            return Error(context + ": an argument contains a NUL byte");
        }
    }
    for (const std::string& entry : request.environment) {
        if (has_nul(entry)) {
            return Error(context + ": an environment variable contains a NUL byte");
        }
    }

    FileActions actions;
    if (actions.status() != 0) {
        return Error(context, actions.status());
    }
    for (const auto& [fd, target] :
         {std::pair{request.stdin_fd, 0}, std::pair{request.stdout_fd, 1},
          std::pair{request.stderr_fd, 2}}) {
        if (const int status = actions.wire(fd, target); status != 0) {
            return Error(context, status);
        }
    }
    CleanSignalAttributes attributes;
    if (attributes.status() != 0) {
        return Error(context, attributes.status());
    }

    std::vector<char*> argv = c_strings(request.arguments, &request.program);
    std::vector<char*> envp = c_strings(request.environment, nullptr);
    pid_t pid = -1;
    const bool search_path = request.program.find('/') == std::string::npos;
    // The C library reports a failed exec (missing file, no permission) as the
    // spawn's own result, so no child is left behind on failure.
    const int status = search_path ? posix_spawnp(&pid, request.program.c_str(), actions.get(),
                                                  attributes.get(), argv.data(), envp.data())
                                   : posix_spawn(&pid, request.program.c_str(), actions.get(),
                                                 attributes.get(), argv.data(), envp.data());
    if (status != 0) {
        return Error(context, status);
    }
    return static_cast<int>(pid);
}

}  // namespace process
