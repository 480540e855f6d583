/*
 * Reads the command line from left to right in one pass and turns it into a filled settings value
 * or the first error met. The parsing function splits each argument into a name and a value, looks
 * the name up in the option table, and hands the pair to a parser object, which checks it and
 * stores the setting. Settings build up in that object across arguments. Its finishing step must
 * run last, because it settles what depends on the whole line and moves the result out.
 */
#include "harness/option_parser.hpp"

#include <algorithm>
#include <optional>
#include <set>
#include <string_view>

#include "harness/option_table.hpp"
#include "harness/positive_count.hpp"

namespace harness {
namespace {

std::string quoted(std::string_view text) { return "'" + std::string(text) + "'"; }

// The result points into the table's elements, so these must outlive the call; null means the name
// is unknown.
const OptionDef* find_long(std::string_view name) {
    const auto table = option_table();
    const auto it = std::find_if(table.begin(), table.end(), [&](const OptionDef& option) {
        // The empty check matters for an argument such as "--=x", whose name is empty: without it,
        // that would match an option that has no long name.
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

// A non-empty argument text in the table is what marks an option as taking a value.
bool takes_argument(const OptionDef& option) { return !option.argument.empty(); }

// One option occurrence as the user wrote it.
struct Occurrence {
    const OptionDef& option;
    std::string name;  // without dashes, as spelled
    bool is_short = false;
    std::optional<std::string> value;  // present iff the option takes one
};

class Parser {
public:
    // Returns nothing when the option was accepted, or the error that ends the parse.
    std::optional<OptionError> apply(const Occurrence& occurrence) {
        const OptionDef& option = occurrence.option;
        // The set holds ids, not spellings, so the short and the long form of one option count as
        // the same option. Repeatable options never enter it.
        if (!option.repeatable && !seen_.insert(option.id).second) {
            return OptionError{"Option " + quoted(occurrence.name) + " given more than once"};
        }
        if (option.experimental) return refuse(occurrence);
        // A flag carries no value and gets an empty string here, which its case does not read.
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
            // Kept apart from the format until the end, so that the order of the two options does
            // not matter: a later --format cannot undo it.
            case OptionId::quiet: quiet_ = true; break;
            case OptionId::exact: options_.exact = true; break;
            case OptionId::show_output: options_.show_output = true; break;
            case OptionId::test_threads: return set_test_threads(value);
            case OptionId::color: return set_color(value);
            case OptionId::format: return set_format(occurrence);
            // An option that is in the table but has no case here is refused, not silently
            // accepted.
            default: return refuse(occurrence);
        }
        return std::nullopt;
    }

    void add_filter(std::string filter) { options_.filters.push_back(std::move(filter)); }

    // Call once, after the last argument: the settings are moved out. The conflict can only be
    // judged here, as either of the two options may come first.
    std::variant<Options, OptionError> finish() {
        if (options_.ignored_only && options_.include_ignored) {
            return OptionError{
                "the options --include-ignored and --ignored are mutually exclusive"};
        }
        // -q asks for the terse form whatever --format says.
        if (quiet_) options_.format = ReportFormat::terse;
        return std::move(options_);
    }

private:
    // Zero has a message of its own, so "0" and "00" both give "must not be 0"; the other errors
    // share one that includes the reason, such as "'x' is not a decimal number".
    std::optional<OptionError> set_test_threads(const std::string& value) {
        const auto parsed = parse_positive_count(value);
        if (const auto* count = std::get_if<std::size_t>(&parsed)) {
            options_.test_threads = *count;
            return std::nullopt;
        }
        const CountError error = std::get<CountError>(parsed);
        if (error == CountError::zero)
            return OptionError{"argument for --test-threads must not be 0"};
        return OptionError{"argument for --test-threads must be a number > 0 (error: " +
                           describe(error, value) + ")"};
    }

    std::optional<OptionError> set_color(const std::string& value) {
        if (value == "auto") {
            options_.color = ColorChoice::automatic;
        } else if (value == "always") {
            options_.color = ColorChoice::always;
        } else if (value == "never") {
            options_.color = ColorChoice::never;
        } else {
            return OptionError{"argument for --color must be auto, always, or never (was " + value +
                               ")"};
        }
        return std::nullopt;
    }

    // Takes the whole occurrence, not just the value, because a refusal shows the option as it was
    // spelled. The value must be present, which the parse ensures for options that take one.
    std::optional<OptionError> set_format(const Occurrence& occurrence) {
        const std::string& value = *occurrence.value;
        if (value == "pretty") {
            options_.format = ReportFormat::pretty;
        } else if (value == "terse") {
            options_.format = ReportFormat::terse;
        } else if (value == "json" || value == "junit") {
            // These two are known formats, so they get the refusal for experimental options; an
            // unknown word gets the message that lists the choices.
            return refuse(occurrence);
        } else {
            return OptionError{"argument for --format must be pretty, terse, json or junit (was " +
                               value + ")"};
        }
        return std::nullopt;
    }

    // Name and value are joined by a space however they were written: "--format=json" is shown as
    // '--format json'.
    static OptionError refuse(const Occurrence& occurrence) {
        std::string shown = (occurrence.is_short ? "-" : "--") + occurrence.name;
        if (occurrence.value) shown += " " + *occurrence.value;
        return OptionError{"the experimental option " + quoted(shown) +
                           " is not supported by this test program; run without it"};
    }

    Options options_;
    bool quiet_ = false;
    std::set<OptionId> seen_;
};

}  // namespace

std::variant<Options, OptionError> parse_options(std::span<const std::string> arguments) {
    Parser parser;
    bool options_ended = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // A lone "-" and an empty argument are filters too. Once the options have ended, even
        // "--list" is a filter, and so is a second "--".
        if (options_ended || argument.size() < 2 || argument[0] != '-') {
            parser.add_filter(argument);
            continue;
        }
        if (argument == "--") {
            options_ended = true;
            continue;
        }
        // Takes the next argument as the option's value, if there is one.
        auto next_value = [&]() -> std::optional<std::string> {
            if (i + 1 >= arguments.size()) return std::nullopt;
            // Advances the loop's own index, so the value is not read again as an argument. It is
            // taken whatever it looks like: in "--skip --exact", the text to skip is "--exact".
            return arguments[++i];
        };

        if (argument.starts_with("--")) {
            const std::string_view body = std::string_view(argument).substr(2);
            // Only the first equals sign separates: "--skip=a=b" has the name "skip" and the value
            // "a=b". Without one, the name is the whole body.
            const auto equals = body.find('=');
            const std::string name(body.substr(0, equals));
            const OptionDef* option = find_long(name);
            if (option == nullptr) return OptionError{"Unrecognized option: " + quoted(name)};
            Occurrence occurrence{*option, name, false, std::nullopt};
            if (takes_argument(*option)) {
                // An equals sign with nothing after it, as in "--logfile=", gives an empty value
                // that counts as present, so the next argument is left alone.
                occurrence.value = equals == std::string_view::npos
                                       ? next_value()
                                       : std::optional<std::string>(body.substr(equals + 1));
                if (!occurrence.value)
                    return OptionError{"Argument to option " + quoted(name) + " missing"};
            } else if (equals != std::string_view::npos) {
                return OptionError{"Option " + quoted(name) + " does not take an argument"};
            }
            if (auto error = parser.apply(occurrence)) return *std::move(error);
            continue;
        }

        // A group of short options, e.g. "-q", "-qh", "-Zvalue" or "-Z value".
        for (std::size_t at = 1; at < argument.size(); ++at) {
            const std::string name(1, argument[at]);
            const OptionDef* option = find_short(argument[at]);
            if (option == nullptr) return OptionError{"Unrecognized option: " + quoted(name)};
            Occurrence occurrence{*option, name, true, std::nullopt};
            const bool has_argument = takes_argument(*option);
            if (has_argument) {
                // What follows the letter is the value as it stands, so an equals sign there would
                // be part of it. Only a letter at the end of its group looks to the next argument.
                occurrence.value = at + 1 < argument.size()
                                       ? std::optional<std::string>(argument.substr(at + 1))
                                       : next_value();
                if (!occurrence.value)
                    return OptionError{"Argument to option " + quoted(name) + " missing"};
            }
            // Letters take effect one by one, so an error at a later letter comes after the
            // earlier ones were applied; their settings are dropped with the parser.
            if (auto error = parser.apply(occurrence)) return *std::move(error);
            if (has_argument) break;  // the rest of the group was the value
        }
    }
    return parser.finish();
}

}  // namespace harness
