// The harness run as the program runs it, on a console the test controls.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "harness/core/test_desc.hpp"
#include "harness/entry.hpp"
#include "test_support/fake_console.hpp"

namespace test_support {

// A test body that passes at once.
inline void empty_test() {}

// A registry of 22 tests named "t00" to "t21", all passing.
struct TwentyTwoPassing {
    TwentyTwoPassing() {
        for (int i = 0; i < 22; ++i) {
            names.push_back((i < 10 ? "t0" : "t") + std::to_string(i));
        }
        for (const std::string& name : names) {
            tests.push_back(harness::TestDesc{name, empty_test});
        }
    }
    std::vector<std::string> names;
    std::vector<harness::TestDesc> tests;
};

// The names of the real registry, in registry order, with bodies that pass:
// for selection and sharding, which depend on the names alone.
inline constexpr harness::TestDesc kRealRegistryNames[] = {
    {"deferred_send_does_not_wake_idle_poll", empty_test},
    {"native_cleanup_session_empty", empty_test},
    {"native_deliver", empty_test},
    {"native_deliver_no_target", empty_test},
    {"native_deliver_with_both_args_backward_compat", empty_test},
    {"native_deliver_without_from_arg_resolution_error", empty_test},
    {"native_list_empty", empty_test},
    {"native_live_commune_with_explicit_id", empty_test},
    {"native_live_commune_without_self_id_resolution_error", empty_test},
    {"native_live_psyche_download_without_self_id_resolution_error", empty_test},
    {"native_live_signoff_with_true_as_first_arg", empty_test},
    {"native_poll_and_deliver", empty_test},
    {"native_reboot_without_id_resolution_error", empty_test},
    {"native_reply", empty_test},
    {"native_reply_without_my_id_resolution_error", empty_test},
    {"native_send_without_from_resolution_error", empty_test},
    {"native_session_resume_empty", empty_test},
    {"native_session_resume_skip_worker", empty_test},
    {"native_setup", empty_test},
    {"native_spool_fallback", empty_test},
    {"native_stop_all", empty_test},
    {"native_stop_nonexistent", empty_test},
};

struct HarnessRun {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs the harness as "prog ARGS..." on `console`.
inline HarnessRun run_harness(const std::vector<std::string>& args,
                              std::span<const harness::TestDesc> registry, FakeConsole& console,
                              const harness::CoordinatorConfig& config = {},
                              const harness::RunHost& host = {}) {
    std::vector<std::string> full{"prog"};
    full.insert(full.end(), args.begin(), args.end());
    HarnessRun result;
    result.status = harness::run(full, registry, console, config, host);
    result.out = console.out_text();
    result.err = console.err_text();
    return result;
}

inline HarnessRun run_harness(const std::vector<std::string>& args,
                              std::span<const harness::TestDesc> registry) {
    FakeConsole console;
    return run_harness(args, registry, console);
}

}  // namespace test_support
