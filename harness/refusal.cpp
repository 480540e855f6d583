/*
 * Writes a refusal as one line to the error stream and returns the failure status; an errno is
 * first turned into its message text.
 */
#include "harness/refusal.hpp"

#include <string>
#include <system_error>

namespace harness {

int refuse(ConsoleSink& sink, const base::Error& error) {
    sink.write(ConsoleStream::err, "error: " + error.message() + "\n");
    return kFailureStatus;
}

int output_failed(ConsoleSink& sink, int error) {
    return refuse(sink, base::Error("cannot write to standard output: " +
                                    std::generic_category().message(error)));
}

}  // namespace harness
