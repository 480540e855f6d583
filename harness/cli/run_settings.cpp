/*
 * Combines the parsed options with what the console reports of the environment and the machine
 * into one RunSettings. Concurrency is resolved first and the tool's time limit checked second, so
 * with both variables unusable the error names the thread count. Capture is settled before colour,
 * which depends on it.
 */
#include "harness/cli/run_settings.hpp"

#include "harness/cli/repeat_concurrency.hpp"
#include "harness/cli/tool_timeout.hpp"
#include "harness/cli/whole_number.hpp"

namespace harness {
namespace {

// The first source that is present decides, even when it is unusable: a bad variable is an error
// and does not fall through to the processor count. With --test-threads given, the variable is not
// read at all.
base::Result<std::size_t> concurrency_of(const Options& options, const Console& console) {
    if (options.test_threads) {
        return *options.test_threads;
    }
    const std::string variable(kTestThreadsVariable);
    if (const auto value = console.environment(variable)) {
        const auto count = parse_count(*value);
        if (count && count.value() > 0) {
            return count.value();
        }
        return base::Error(variable + " is '" + *value + "', but it should be a positive integer");
    }
    const std::size_t processors = console.available_parallelism().value_or(1);
    if (options.repeat) {
        return repeat_concurrency(processors, console.descriptor_limit());
    }
    return processors;
}

// A variable that is set but empty turns capture off too, since only an unset one or "0" keeps it
// on.
bool capture_of(const Options& options, const Console& console) {
    if (options.no_capture) {
        return false;
    }
    const auto value = console.environment(std::string(kNoCaptureVariable));
    return !value || *value == "0";
}

bool color_of(const Options& options, bool capture, const Console& console) {
    switch (options.color) {
        case ColorChoice::always: return true;
        case ColorChoice::never: return false;
        case ColorChoice::automatic: return capture && console.out_is_terminal();
    }
    return false;
}

}  // namespace

base::Result<RunSettings> resolve_run_settings(const Options& options, const Console& console) {
    const auto concurrency = concurrency_of(options, console);
    if (!concurrency) {
        return concurrency.error();
    }
    // The fixtures read the limit themselves; a value they could not use
    // stops the run here, before any test.
    const auto timeout = console.environment(std::string(kToolTimeoutVariable));
    // Parsed only for its error; the limit itself does not go into RunSettings.
    const auto limit =
        parse_tool_timeout(timeout ? std::optional<std::string_view>(*timeout) : std::nullopt);
    if (!limit) {
        return limit.error();
    }
    RunSettings settings;
    settings.concurrency = concurrency.value();
    settings.capture = capture_of(options, console);
    settings.color = color_of(options, settings.capture, console);
    return settings;
}

}  // namespace harness
