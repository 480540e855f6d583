// The warning, on standard error, for each process that a test's tool runs
// left running and that the harness ended: once per process, as its test
// finishes, never in the report stream.
#pragma once

#include "harness/console/console_sink.hpp"
#include "harness/core/run_listener.hpp"

namespace harness {

class StrayWarnings final : public RunListener {
public:
    explicit StrayWarnings(ConsoleSink& sink) : sink_(sink) {}

    void test_finished(const FinishedTest& finished) override;

private:
    ConsoleSink& sink_;
};

}  // namespace harness
