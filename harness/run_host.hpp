// How a run stands in its process: what the entry and the session need beside
// the coordinator's settings, and the coordinator never reads.
#pragma once

#include <chrono>
#include <string_view>

namespace harness {

struct RunHost {
    // The run owns this process, as the program's own entry does: while its
    // tests run it takes SIGINT, SIGTERM and SIGHUP; after the summary, and
    // when it is cut short, it ends every tool process and removes every
    // sandbox its tests left behind; and a run cut short ends the process
    // itself (by the signal, or with status 101 when the report could not be
    // written), since tests it left running may still be using it.
    bool own_process = false;
    // How long tool processes get to end after SIGTERM before SIGKILL.
    std::chrono::milliseconds end_grace = std::chrono::milliseconds(500);
    // The path of the tool under test, fixed when the program was built:
    // --help names it, and a run whose environment names another tool file is
    // warned (tool_path.hpp). Empty for a registry that tests no tool.
    std::string_view tool_path = {};
};

}  // namespace harness
