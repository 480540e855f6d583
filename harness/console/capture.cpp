/*
 * Swaps the buffers of std::cout, std::cerr and std::clog for ones that choose a destination at
 * each write. CaptureScope sets a thread-local pointer, and RoutingBuffer reads it, appending to
 * that string or handing the bytes to the shared ConsoleSink. Appending takes no lock, so two
 * threads must not capture into the same string at once.
 */
#include "harness/console/capture.hpp"

#include <iostream>

namespace harness {
namespace {

// The calling thread's capture buffer; null when its output goes to the console.
thread_local std::string* current_capture = nullptr;

}  // namespace

// Unbuffered, so that each write decides on the spot, on the writing thread,
// where it goes.
class OutputRouting::RoutingBuffer final : public std::streambuf {
public:
    RoutingBuffer(ConsoleSink& sink, ConsoleStream stream) : sink_(sink), stream_(stream) {}

protected:
    // Single characters arrive here because no put area is set. An eof argument carries no
    // character, so it reports success without writing.
    int_type overflow(int_type ch) override {
        if (traits_type::eq_int_type(ch, traits_type::eof())) {
            return traits_type::not_eof(ch);
        }
        const char c = traits_type::to_char_type(ch);
        return xsputn(&c, 1) == 1 ? ch : traits_type::eof();
    }

    std::streamsize xsputn(const char* data, std::streamsize size) override {
        if (current_capture != nullptr) {
            current_capture->append(data, static_cast<std::size_t>(size));
            return size;
        }
        return sink_.put(stream_, data, size);
    }

    // Captured text has nothing to flush, so std::endl succeeds without touching the console.
    int sync() override { return current_capture != nullptr ? 0 : sink_.flush(stream_); }

private:
    ConsoleSink& sink_;
    ConsoleStream stream_;
};

// The routing buffers are declared before the saved pointers, so they exist by the time rdbuf
// installs them.
OutputRouting::OutputRouting(ConsoleSink& sink, bool stdout_to_err)
    : out_(std::make_unique<RoutingBuffer>(
          sink, stdout_to_err ? ConsoleStream::err : ConsoleStream::out)),
      err_(std::make_unique<RoutingBuffer>(sink, ConsoleStream::err)),
      saved_cout_(std::cout.rdbuf(out_.get())),
      saved_cerr_(std::cerr.rdbuf(err_.get())),
      saved_clog_(std::clog.rdbuf(err_.get())) {}

// The body runs before the members are destroyed, so the streams let go of the routing buffers
// before those are freed.
OutputRouting::~OutputRouting() {
    std::cout.rdbuf(saved_cout_);
    std::cerr.rdbuf(saved_cerr_);
    std::clog.rdbuf(saved_clog_);
}

CaptureScope::CaptureScope(std::string& buffer) : previous_(current_capture) {
    current_capture = &buffer;
}

CaptureScope::~CaptureScope() { current_capture = previous_; }

}  // namespace harness
