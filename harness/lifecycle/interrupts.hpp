// Interrupts of a run: SIGINT, SIGTERM and SIGHUP turn into an orderly end
// instead of a death that leaves the run's tool processes and sandboxes
// behind.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "base/result.hpp"

namespace harness {

class InterruptWatch {
public:
    // Called, on a thread of its own, with the first of the signals; it
    // should end the program (see die_by).
    using Handler = std::function<void(int signal)>;

    // Blocks the three signals in the calling thread, and so in every thread
    // started from it afterwards, and takes them on a thread of its own. A
    // signal that the program was started with ignored stays ignored. A
    // second signal while the handler runs ends the program at once, by that
    // signal. When the watch cannot be set up, the error says why and the
    // signals are left as they were.
    static base::Result<std::unique_ptr<InterruptWatch>> start(Handler on_interrupt);
    // Stops watching and unblocks the signals: one that came meanwhile then
    // has its default effect.
    ~InterruptWatch();
    InterruptWatch(const InterruptWatch&) = delete;
    InterruptWatch& operator=(const InterruptWatch&) = delete;

private:
    struct State;
    explicit InterruptWatch(std::unique_ptr<State> state);

    std::unique_ptr<State> state_;
};

// Ends the program by `signal` with its default action restored, so that the
// parent sees a death by that signal (a shell reports 128 + the number).
[[noreturn]] void die_by(int signal);

// The name of the signal that interrupted a run, "SIGINT" for 2; "signal N"
// for a signal without a name.
std::string interrupt_name(int signal);

}  // namespace harness
