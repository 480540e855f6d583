#include "harness/cli/option_parser.hpp"

#include <algorithm>
#include <optional>
#include <set>
#include <string_view>
#include <variant>
#include <vector>

#include "harness/cli/option_table.hpp"
#include "harness/cli/whole_number.hpp"

namespace harness {
namespace {

constexpr std::string_view kUnstableFlag = "unstable-options";

std::string single_quoted(std::string_view text) { return "'" + std::string(text) + "'"; }

const OptionDef* find_long(std::string_view name) {
    const auto table = option_table();
    const auto it = std::find_if(table.begin(), table.end(), [&](const OptionDef& option) {
        return !option.long_name.empty() && option.long_name == name;
    });
    return it == table.end() ? nullptr : &*it;
}

const OptionDef* find_short(char letter) {
    const auto table = option_table();
    const auto it = std::find_if(table.begin(), table.end(), [&](const OptionDef& option) {
        return option.short_name == letter;
    });
    return it == table.end() ? nullptr : &*it;
}

bool takes_argument(const OptionDef& option) { return !option.argument.empty(); }

// One option occurrence as the user wrote it.
struct Occurrence {
    const OptionDef* option = nullptr;
    std::string name;  // without dashes, as spelled
    bool is_short = false;
    std::optional<std::string> value;  // present iff the option takes one

    bool enables_unstable() const {
        return option->id == OptionId::unstable_features && value == kUnstableFlag;
    }
};

struct Filter {
    std::string text;
};

// The arguments split into options and filters, in order. Which argument is
// an option's value depends on the option table alone, so this is done once,
// before any option is judged; an argument that cannot be split ends the
// list with its error.
using Item = std::variant<Occurrence, Filter, base::Error>;

std::vector<Item> split_arguments(std::span<const std::string> arguments) {
    std::vector<Item> items;
    bool options_ended = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (options_ended || argument.size() < 2 || argument[0] != '-') {
            items.emplace_back(Filter{argument});
            continue;
        }
        if (argument == "--") {
            options_ended = true;
            continue;
        }
        // Takes the next argument as the option's value, if there is one.
        auto next_value = [&]() -> std::optional<std::string> {
            if (i + 1 >= arguments.size()) {
                return std::nullopt;
            }
            return arguments[++i];
        };

        if (argument.starts_with("--")) {
            const std::string_view body = std::string_view(argument).substr(2);
            const auto equals = body.find('=');
            const std::string name(body.substr(0, equals));
            const OptionDef* option = find_long(name);
            if (option == nullptr) {
                items.emplace_back(base::Error("Unrecognized option: " + single_quoted(name)));
                return items;
            }
            Occurrence occurrence{option, name, false, std::nullopt};
            if (takes_argument(*option)) {
                occurrence.value = equals == std::string_view::npos
                                       ? next_value()
                                       : std::optional<std::string>(body.substr(equals + 1));
                if (!occurrence.value) {
                    items.emplace_back(
                        base::Error("Argument to option " + single_quoted(name) + " missing"));
                    return items;
                }
            } else if (equals != std::string_view::npos) {
                items.emplace_back(
                    base::Error("Option " + single_quoted(name) + " does not take an argument"));
                return items;
            }
            items.emplace_back(std::move(occurrence));
            continue;
        }

        // A group of short options, e.g. "-q", "-qh", "-Zvalue" or "-Z value".
        for (std::size_t at = 1; at < argument.size(); ++at) {
            const std::string name(1, argument[at]);
            const OptionDef* option = find_short(argument[at]);
            if (option == nullptr) {
                items.emplace_back(base::Error("Unrecognized option: " + single_quoted(name)));
                return items;
            }
            Occurrence occurrence{option, name, true, std::nullopt};
            const bool has_argument = takes_argument(*option);
            if (has_argument) {
                occurrence.value = at + 1 < argument.size()
                                       ? std::optional<std::string>(argument.substr(at + 1))
                                       : next_value();
                if (!occurrence.value) {
                    items.emplace_back(
                        base::Error("Argument to option " + single_quoted(name) + " missing"));
                    return items;
                }
            }
            items.emplace_back(std::move(occurrence));
            if (has_argument) {
                break;  // the rest of the group was the value
            }
        }
    }
    return items;
}

// What the experimental options may do in this run.
enum class Experimental {
    refused,        // an ordinary run
    need_variable,  // -Z unstable-options is given, the variable is not set
    need_switch,    // the variable is set, -Z unstable-options is not given
    enabled,
};

class Parser {
public:
    explicit Parser(Experimental experimental) : experimental_(experimental) {}

    base::Result<base::Done> apply(const Occurrence& occurrence) {
        const OptionDef& option = *occurrence.option;
        if (!option.repeatable && !seen_.insert(option.id).second) {
            return base::Error("Option " + single_quoted(occurrence.name) +
                               " given more than once");
        }
        if (option.experimental) {
            return apply_experimental(occurrence);
        }
        const std::string value = occurrence.value.value_or("");
        switch (option.id) {
            case OptionId::include_ignored: options_.include_ignored = true; break;
            case OptionId::ignored: options_.ignored_only = true; break;
            case OptionId::test: options_.test = true; break;
            case OptionId::bench: options_.bench = true; break;
            case OptionId::list: options_.list = true; break;
            case OptionId::help: options_.help = true; break;
            case OptionId::logfile: options_.logfile = value; break;
            case OptionId::no_capture: options_.no_capture = true; break;
            case OptionId::skip: options_.skip_filters.push_back(value); break;
            case OptionId::quiet: quiet_ = true; break;
            case OptionId::exact: options_.exact = true; break;
            case OptionId::show_output: options_.show_output = true; break;
            case OptionId::test_threads: return set_test_threads(value);
            case OptionId::color: return set_color(value);
            case OptionId::format: return set_format(occurrence);
            default: return refuse(occurrence);
        }
        return base::Done{};
    }

    void add_filter(std::string filter) { options_.filters.push_back(std::move(filter)); }

    base::Result<Options> finish() {
        if (options_.ignored_only && options_.include_ignored) {
            return base::Error(
                "the options --include-ignored and --ignored are mutually exclusive");
        }
        // -q asks for the terse form whatever --format says.
        if (quiet_) {
            options_.format = ReportFormat::terse;
        }
        // The workflow commands and a document would share standard output.
        if (options_.github_annotations &&
            (options_.format == ReportFormat::json || options_.format == ReportFormat::junit)) {
            const std::string form = options_.format == ReportFormat::json ? "json" : "junit";
            return base::Error("--annotations github writes to standard output, which --format " +
                               form +
                               " gives to its document; write the document to a file "
                               "with --output-" +
                               form + " PATH instead");
        }
        return std::move(options_);
    }

private:
    base::Result<base::Done> apply_experimental(const Occurrence& occurrence) {
        const OptionId id = occurrence.option->id;
        if (experimental_ != Experimental::refused && id == OptionId::ensure_time) {
            return base::Error(
                "the experimental option '--ensure-time' is not supported by this test program: "
                "it fails tests that run longer than a time limit, and these tests have none (the "
                "harness never limits a test, and some tests wait on fixed pauses by design); use "
                "--report-time to see each test's time");
        }
        if (experimental_ != Experimental::enabled) {
            return refuse(occurrence);
        }
        switch (id) {
            case OptionId::unstable_features:
                // Enabled means this flag was given; any other -Z is unknown.
                if (!occurrence.enables_unstable()) {
                    return refuse(occurrence);
                }
                options_.unstable_options = true;
                break;
            case OptionId::fail_fast: options_.fail_fast = true; break;
            case OptionId::shuffle: options_.shuffle = true; break;
            case OptionId::shuffle_seed: return set_shuffle_seed(*occurrence.value);
            case OptionId::report_time: options_.report_time = true; break;
            case OptionId::force_run_in_process: options_.force_run_in_process = true; break;
            case OptionId::exclude_should_fail: options_.exclude_should_fail = true; break;
            case OptionId::timeline: options_.timeline = *occurrence.value; break;
            case OptionId::keep_failed: return set_keep_failed(*occurrence.value);
            case OptionId::repeat: return set_repeat(*occurrence.value);
            case OptionId::leak_result: return set_leak_result(*occurrence.value);
            case OptionId::retries: return set_retries(*occurrence.value);
            case OptionId::flaky_result: return set_flaky_result(*occurrence.value);
            case OptionId::partition: return set_partition(*occurrence.value);
            case OptionId::output_junit:
                return set_report_file(options_.output_junit, "output-junit", *occurrence.value);
            case OptionId::output_json:
                return set_report_file(options_.output_json, "output-json", *occurrence.value);
            case OptionId::annotations: return set_annotations(*occurrence.value);
            default: return refuse(occurrence);
        }
        return base::Done{};
    }

    base::Result<base::Done> set_test_threads(const std::string& value) {
        const auto count = parse_count(value);
        if (!count) {
            return base::Error("argument for --test-threads must be a number > 0 (error: " +
                               count.error().message() + ")");
        }
        if (count.value() == 0) {
            return base::Error("argument for --test-threads must not be 0");
        }
        options_.test_threads = count.value();
        return base::Done{};
    }

    base::Result<base::Done> set_shuffle_seed(const std::string& value) {
        const auto seed = parse_whole_number(value);
        if (!seed) {
            return base::Error(
                "argument for --shuffle-seed must be a whole number from 0 to "
                "18446744073709551615 (error: " +
                seed.error().message() + ")");
        }
        options_.shuffle = true;
        options_.shuffle_seed = seed.value();
        return base::Done{};
    }

    base::Result<base::Done> set_keep_failed(const std::string& value) {
        if (value.empty()) {
            return base::Error("argument for --keep-failed must name a folder (was empty)");
        }
        options_.keep_failed = value;
        return base::Done{};
    }

    base::Result<base::Done> set_repeat(const std::string& value) {
        const std::string wanted =
            "argument for --repeat must be a whole number from 1 to " + std::to_string(kMaxRepeat);
        const auto count = parse_count(value);
        if (!count) {
            return base::Error(wanted + " (error: " + count.error().message() + ")");
        }
        if (count.value() == 0 || count.value() > kMaxRepeat) {
            return base::Error(wanted + " (was " + value + ")");
        }
        options_.repeat = count.value();
        return base::Done{};
    }

    // "pass" or "fail": what a kind of test makes of the run; true for fail.
    static base::Result<bool> fails_the_run(std::string_view option, const std::string& value) {
        if (value != "pass" && value != "fail") {
            return base::Error("argument for --" + std::string(option) +
                               " must be pass or fail (was " + value + ")");
        }
        return value == "fail";
    }

    base::Result<base::Done> set_leak_result(const std::string& value) {
        const base::Result<bool> fails = fails_the_run("leak-result", value);
        if (!fails) {
            return fails.error();
        }
        options_.leaks_fail = fails.value();
        return base::Done{};
    }

    base::Result<base::Done> set_retries(const std::string& value) {
        const std::string wanted = "argument for --retries must be a whole number from 1 to " +
                                   std::to_string(kMaxRetries);
        const auto count = parse_count(value);
        if (!count) {
            return base::Error(wanted + " (error: " + count.error().message() + ")");
        }
        if (count.value() == 0 || count.value() > kMaxRetries) {
            return base::Error(wanted + " (was " + value + ")");
        }
        options_.retries = count.value();
        return base::Done{};
    }

    base::Result<base::Done> set_flaky_result(const std::string& value) {
        const base::Result<bool> fails = fails_the_run("flaky-result", value);
        if (!fails) {
            return fails.error();
        }
        options_.flaky_result = fails.value() ? FlakyResult::fail : FlakyResult::pass;
        return base::Done{};
    }

    base::Result<base::Done> set_partition(const std::string& value) {
        auto partition = parse_partition(value);
        if (!partition) {
            return partition.error();
        }
        options_.partition = partition.value();
        return base::Done{};
    }

    static base::Result<base::Done> set_report_file(std::optional<std::string>& destination,
                                                    std::string_view option,
                                                    const std::string& value) {
        if (value.empty()) {
            return base::Error("argument for --" + std::string(option) +
                               " must name a file (was empty)");
        }
        destination = value;
        return base::Done{};
    }

    base::Result<base::Done> set_annotations(const std::string& value) {
        if (value != "github") {
            return base::Error("argument for --annotations must be github (was " + value + ")");
        }
        options_.github_annotations = true;
        return base::Done{};
    }

    base::Result<base::Done> set_color(const std::string& value) {
        if (value == "auto") {
            options_.color = ColorChoice::automatic;
        } else if (value == "always") {
            options_.color = ColorChoice::always;
        } else if (value == "never") {
            options_.color = ColorChoice::never;
        } else {
            return base::Error("argument for --color must be auto, always, or never (was " + value +
                               ")");
        }
        return base::Done{};
    }

    base::Result<base::Done> set_format(const Occurrence& occurrence) {
        const std::string& value = *occurrence.value;
        if (value == "pretty") {
            options_.format = ReportFormat::pretty;
        } else if (value == "terse") {
            options_.format = ReportFormat::terse;
        } else if (value == "json" || value == "junit") {
            if (experimental_ != Experimental::enabled) {
                return refuse(occurrence);
            }
            options_.format = value == "json" ? ReportFormat::json : ReportFormat::junit;
        } else {
            return base::Error("argument for --format must be pretty, terse, json or junit (was " +
                               value + ")");
        }
        return base::Done{};
    }

    base::Error refuse(const Occurrence& occurrence) const {
        std::string shown = (occurrence.is_short ? "-" : "--") + occurrence.name;
        if (occurrence.value) {
            shown += " " + *occurrence.value;
        }
        std::string message = "the experimental option " + single_quoted(shown) +
                              " is not supported by this test program";
        if (experimental_ == Experimental::refused ||
            experimental_ == Experimental::need_variable) {
            // --ensure-time stays refused once they are enabled (apply_experimental).
            if (occurrence.option->id == OptionId::ensure_time) {
                return base::Error(message + "; run without it");
            }
            // What is missing: both steps, or the variable beside the switch
            // that is given already.
            if (experimental_ == Experimental::need_variable) {
                return base::Error(message + "; run without it, or set " +
                                   std::string(kUnstableVariable) +
                                   "=1 in the environment to enable it (-Z " +
                                   std::string(kUnstableFlag) + " alone does not)");
            }
            return base::Error(message + "; run without it, or enable experimental options with " +
                               std::string(kUnstableVariable) + "=1 and -Z " +
                               std::string(kUnstableFlag));
        }
        if (occurrence.option->id == OptionId::unstable_features) {
            return base::Error(message + "; the one -Z flag is -Z " + std::string(kUnstableFlag));
        }
        return base::Error(message + "; run without it, or add -Z " + std::string(kUnstableFlag) +
                           " to enable it");
    }

    const Experimental experimental_;
    Options options_;
    bool quiet_ = false;
    std::set<OptionId> seen_;
};

Experimental experimental_in(const std::vector<Item>& items, bool unstable_allowed) {
    const bool switched_on = std::any_of(items.begin(), items.end(), [](const Item& item) {
        const auto* occurrence = std::get_if<Occurrence>(&item);
        return occurrence != nullptr && occurrence->enables_unstable();
    });
    if (!unstable_allowed) {
        return switched_on ? Experimental::need_variable : Experimental::refused;
    }
    return switched_on ? Experimental::enabled : Experimental::need_switch;
}

}  // namespace

base::Result<bool> unstable_allowed_by(const std::optional<std::string>& value) {
    if (!value) {
        return false;
    }
    if (*value == "1") {
        return true;
    }
    return base::Error(std::string(kUnstableVariable) + " is '" + *value +
                       "', but it should be 1 (to enable the experimental options, with -Z " +
                       std::string(kUnstableFlag) + ") or unset");
}

base::Result<Options> parse_options(std::span<const std::string> arguments, bool unstable_allowed) {
    const std::vector<Item> items = split_arguments(arguments);
    Parser parser(experimental_in(items, unstable_allowed));
    for (const Item& item : items) {
        if (const auto* error = std::get_if<base::Error>(&item)) {
            return *error;
        }
        if (const auto* filter = std::get_if<Filter>(&item)) {
            parser.add_filter(filter->text);
            continue;
        }
        if (auto applied = parser.apply(std::get<Occurrence>(item)); !applied) {
            return applied.error();
        }
    }
    return parser.finish();
}

}  // namespace harness
