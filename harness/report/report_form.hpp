// The report a run writes on standard output, in the form the options ask
// for: one of the forms of the table in report_form.cpp (pretty, terse, JSON
// lines, a JUnit document).
#pragma once

#include <memory>
#include <string_view>

#include "harness/cli/options.hpp"
#include "harness/cli/report_forms.hpp"
#include "harness/cli/run_settings.hpp"
#include "harness/console/console_sink.hpp"
#include "harness/core/run_listener.hpp"

namespace harness {

std::unique_ptr<RunListener> make_report(const Options& options, const RunSettings& settings,
                                         ConsoleSink& sink);

// Whether the form is a document for a program to read (JSON, JUnit), which
// test output that is not captured must not run into.
bool machine_read(std::string_view format);

}  // namespace harness
