/*
 * Claims the single tool-run slot for an observer, or yields an error with the given message while
 * it is taken.
 */
#include "process/run_observer.hpp"

#include "process/detail/tool_run_reports.hpp"

namespace process {

base::Result<ToolRunObservation> observe_tool_runs(ToolRunObserver& observer) {
    return ToolRunObservation::install(detail::tool_run_slot(), observer,
                                       "another observer already watches this program's tool runs");
}

}  // namespace process
