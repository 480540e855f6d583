#include "harness/cli/option_parser.hpp"

#include <algorithm>
#include <optional>
#include <set>
#include <string_view>
#include <variant>
#include <vector>

#include "harness/cli/option_table.hpp"
#include "harness/cli/report_forms.hpp"

namespace harness {
namespace {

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

// One option occurrence as the user wrote it.
struct Occurrence {
    const OptionDef* option = nullptr;
    std::string name;  // without dashes, as spelled
    bool is_short = false;
    std::optional<std::string> value;  // present iff the option takes one

    bool enables_unstable() const { return option->enables_experimental && value == kUnstableFlag; }
    // As written: "--name", "-n", with the value after a space.
    std::string shown() const {
        std::string text = (is_short ? "-" : "--") + name;
        if (value) {
            text += " " + *value;
        }
        return text;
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

// The arguments still to split; an option that takes its value from the
// next argument takes it from here.
class ArgumentCursor {
public:
    explicit ArgumentCursor(std::span<const std::string> arguments) : arguments_(arguments) {}

    bool done() const { return at_ >= arguments_.size(); }
    const std::string& next() { return arguments_[at_++]; }
    std::optional<std::string> next_value() {
        if (done()) {
            return std::nullopt;
        }
        return next();
    }

private:
    std::span<const std::string> arguments_;
    std::size_t at_ = 0;
};

// "--name", "--name=value" or "--name value": one item.
Item split_long(const std::string& argument, ArgumentCursor& rest) {
    const std::string_view body = std::string_view(argument).substr(2);
    const auto equals = body.find('=');
    const std::string name(body.substr(0, equals));
    const OptionDef* option = find_long(name);
    if (option == nullptr) {
        return base::Error("Unrecognized option: " + single_quoted(name));
    }
    Occurrence occurrence{option, name, false, std::nullopt};
    if (option->takes_argument()) {
        occurrence.value = equals == std::string_view::npos
                               ? rest.next_value()
                               : std::optional<std::string>(body.substr(equals + 1));
        if (!occurrence.value) {
            return base::Error("Argument to option " + single_quoted(name) + " missing");
        }
    } else if (equals != std::string_view::npos) {
        return base::Error("Option " + single_quoted(name) + " does not take an argument");
    }
    return occurrence;
}

// A group of short options, e.g. "-q", "-qh", "-Zvalue" or "-Z value": an
// item each, and an error item that ends the group.
void split_short(const std::string& argument, ArgumentCursor& rest, std::vector<Item>& items) {
    for (std::size_t at = 1; at < argument.size(); ++at) {
        const std::string name(1, argument[at]);
        const OptionDef* option = find_short(argument[at]);
        if (option == nullptr) {
            items.emplace_back(base::Error("Unrecognized option: " + single_quoted(name)));
            return;
        }
        Occurrence occurrence{option, name, true, std::nullopt};
        if (!option->takes_argument()) {
            items.emplace_back(std::move(occurrence));
            continue;
        }
        occurrence.value = at + 1 < argument.size()
                               ? std::optional<std::string>(argument.substr(at + 1))
                               : rest.next_value();
        if (!occurrence.value) {
            items.emplace_back(
                base::Error("Argument to option " + single_quoted(name) + " missing"));
            return;
        }
        items.emplace_back(std::move(occurrence));
        return;  // the rest of the group was the value
    }
}

std::vector<Item> split_arguments(std::span<const std::string> arguments) {
    std::vector<Item> items;
    bool options_ended = false;
    ArgumentCursor rest(arguments);
    while (!rest.done()) {
        const std::string& argument = rest.next();
        if (options_ended || argument.size() < 2 || argument[0] != '-') {
            items.emplace_back(Filter{argument});
        } else if (argument == "--") {
            options_ended = true;
        } else if (argument.starts_with("--")) {
            items.push_back(split_long(argument, rest));
        } else {
            split_short(argument, rest, items);
        }
        if (!items.empty() && std::holds_alternative<base::Error>(items.back())) {
            break;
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
        if (!option.repeatable && !seen_.emplace(option.identity()).second) {
            return base::Error("Option " + single_quoted(occurrence.name) +
                               " given more than once");
        }
        // One that is never supported says why to a run that could enable
        // experimental options; an ordinary run refuses it like the others.
        if (option.experimental && experimental_ != Experimental::refused &&
            !option.unsupported_because.empty()) {
            return base::Error("the experimental option " + single_quoted(occurrence.shown()) +
                               " is not supported by this test program: " +
                               std::string(option.unsupported_because));
        }
        if (option.experimental && experimental_ != Experimental::enabled) {
            return refuse(occurrence);
        }
        if (option.apply == nullptr) {
            return refuse(occurrence);
        }
        const std::string value = occurrence.value.value_or("");
        const auto applied = option.apply(
            parsed_, {option.long_name, value, experimental_ == Experimental::enabled});
        if (!applied) {
            return applied.error();
        }
        if (applied.value() == Applied::refused) {
            return refuse(occurrence);
        }
        return base::Done{};
    }

    void add_filter(std::string filter) { parsed_.options.filters.push_back(std::move(filter)); }

    base::Result<Options> finish() {
        Options& options = parsed_.options;
        if (options.ignored_only && options.include_ignored) {
            return base::Error(
                "the options --include-ignored and --ignored are mutually exclusive");
        }
        // -q asks for the terse form whatever --format says.
        if (parsed_.quiet) {
            options.format = kTerseForm;
        }
        // The workflow commands and a document would share standard output.
        const ReportForm* form = find_report_form(options.format);
        if (options.github_annotations && form != nullptr && form->document) {
            return base::Error("--annotations github writes to standard output, which --format " +
                               std::string(form->word) +
                               " gives to its document; write the document to a file "
                               "with " +
                               std::string(form->file_option) + " PATH instead");
        }
        return std::move(options);
    }

private:
    base::Error refuse(const Occurrence& occurrence) const {
        std::string message = "the experimental option " + single_quoted(occurrence.shown()) +
                              " is not supported by this test program";
        if (experimental_ == Experimental::refused ||
            experimental_ == Experimental::need_variable) {
            // An option that is never supported is refused the same once they are enabled (apply).
            if (!occurrence.option->unsupported_because.empty()) {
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
        if (occurrence.option->enables_experimental) {
            return base::Error(message + "; the one -Z flag is -Z " + std::string(kUnstableFlag));
        }
        return base::Error(message + "; run without it, or add -Z " + std::string(kUnstableFlag) +
                           " to enable it");
    }

    const Experimental experimental_;
    ParsedOptions parsed_;
    std::set<std::string_view> seen_;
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
