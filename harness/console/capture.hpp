// Output capture: while an OutputRouting lives, whatever a thread writes
// through std::cout, std::cerr or std::clog goes into that thread's capture
// buffer when a CaptureScope is active on it, and to the console otherwise.
#pragma once

#include <memory>
#include <streambuf>
#include <string>

#include "harness/console/console_sink.hpp"

namespace harness {

class OutputRouting {
public:
    // What is not captured goes to the console's stream of the same name;
    // with `stdout_to_err`, standard output goes to its error stream too, so
    // that a report on standard output stays a document of its own.
    explicit OutputRouting(ConsoleSink& sink, bool stdout_to_err = false);
    ~OutputRouting();  // puts the original buffers back
    OutputRouting(const OutputRouting&) = delete;
    OutputRouting& operator=(const OutputRouting&) = delete;

private:
    class RoutingBuffer;

    std::unique_ptr<RoutingBuffer> out_;
    std::unique_ptr<RoutingBuffer> err_;
    std::streambuf* saved_cout_;
    std::streambuf* saved_cerr_;
    std::streambuf* saved_clog_;
};

// Captures the calling thread's routed output into `buffer` until destroyed.
// The buffer must outlive the scope; scopes on one thread nest.
class CaptureScope {
public:
    explicit CaptureScope(std::string& buffer);
    ~CaptureScope();
    CaptureScope(const CaptureScope&) = delete;
    CaptureScope& operator=(const CaptureScope&) = delete;

private:
    std::string* previous_;
};

}  // namespace harness
