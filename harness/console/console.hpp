// The harness's view of the process it runs in: the two console streams,
// whether standard output is a terminal, the environment, the number of
// processors and the descriptor limit. Tests inject their own; the real one reads the process.
#pragma once

#include <cstddef>
#include <optional>
#include <streambuf>
#include <string>

namespace harness {

class Console {
public:
    virtual ~Console() = default;

    // Where the report and console output go. Never the buffers the harness
    // installs into std::cout and std::cerr while it runs.
    virtual std::streambuf& out() = 0;
    virtual std::streambuf& err() = 0;

    virtual bool out_is_terminal() const = 0;
    virtual std::optional<std::string> environment(const std::string& name) const = 0;
    // Processors this process may run on; empty when that cannot be found out.
    virtual std::optional<std::size_t> available_parallelism() const = 0;
    // Descriptors this process may hold open at once; empty when unlimited or
    // unknown.
    virtual std::optional<std::size_t> descriptor_limit() const = 0;
};

// The process's own console: the buffers std::cout and std::cerr hold when it
// is made, file descriptor 1, getenv, the CPU affinity of the calling thread
// and the soft RLIMIT_NOFILE.
class SystemConsole final : public Console {
public:
    SystemConsole();

    std::streambuf& out() override { return *out_; }
    std::streambuf& err() override { return *err_; }
    bool out_is_terminal() const override;
    std::optional<std::string> environment(const std::string& name) const override;
    std::optional<std::size_t> available_parallelism() const override;
    std::optional<std::size_t> descriptor_limit() const override;

private:
    std::streambuf* out_;
    std::streambuf* err_;
};

}  // namespace harness
