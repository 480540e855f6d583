/*
 * Builds the --help text from the option table, the report forms and fixed paragraphs. help_text
 * puts the parts in order: main_text with the ordinary options, the tool paragraph if a path is
 * given, and last either a list of the experimental options or a paragraph that only names them.
 * List entries are padded to a common column and never wrapped, while that closing paragraph is
 * cut into words and refilled, because its length depends on the table.
 */
#include "harness/cli/help.hpp"

#include <algorithm>
#include <vector>

#include "harness/cli/option_parser.hpp"
#include "harness/cli/option_table.hpp"
#include "harness/cli/report_forms.hpp"
#include "harness/cli/run_settings.hpp"
#include "harness/cli/tool_path.hpp"
#include "harness/cli/tool_timeout.hpp"

namespace harness {
namespace {

// Names shorter than this are padded to it: "--ignored" after its indent of 8 takes 17 columns and
// gets 7 spaces. "--include-ignored" takes 25, so its text moves to the next line. Names of
// exactly 24 move as well, which leaves at least one space before text on the same line.
constexpr std::size_t kHelpColumn = 24;

// The names, the argument hint and the help of an option, as one entry of a list.
std::string option_line(std::string_view long_name, char short_name, std::string_view argument,
                        std::string_view help) {
    std::string names;
    if (long_name.empty()) {
        names = std::string("    -") + short_name;
    } else {
        // Both forms are 8 characters wide, so the long names line up with or without a short one.
        names = short_name != '\0' ? std::string("    -") + short_name + ", " : "        ";
        names += "--" + std::string(long_name);
    }
    if (!argument.empty()) {
        names += " " + std::string(argument);
    }
    // The help text starts in its column, or on the next line when the names
    // reach into it. It is never wrapped, so it reads exactly as written.
    if (names.size() < kHelpColumn) {
        names.append(kHelpColumn - names.size(), ' ');
    } else {
        names += "\n" + std::string(kHelpColumn, ' ');
    }
    return names + std::string(help) + "\n";
}

// An option may compute its help from whether the experimental options are enabled; without such a
// function its fixed argument and text are used.
OptionHelp help_of(const OptionDef& option, bool experimental_enabled) {
    if (option.help_of != nullptr) {
        return option.help_of(experimental_enabled);
    }
    return {std::string(option.argument), std::string(option.help)};
}

std::string option_line(const OptionDef& option, bool experimental_enabled) {
    const OptionHelp help = help_of(option, experimental_enabled);
    return option_line(option.long_name, option.short_name, help.argument, help.text);
}

// The experimental forms of report, as the --format words ("json|junit") and
// as a sentence ("Report as one JSON object per line, or as one JUnit XML
// document").
std::vector<const ReportForm*> experimental_forms() {
    std::vector<const ReportForm*> forms;
    for (const ReportForm& form : report_forms()) {
        if (form.experimental) {
            forms.push_back(&form);
        }
    }
    return forms;
}

// Empty when no form is experimental, so callers test experimental_forms() before they use it.
std::string experimental_form_words() {
    std::string words;
    for (const ReportForm* form : experimental_forms()) {
        words += (words.empty() ? "" : "|") + std::string(form->word);
    }
    return words;
}

std::string experimental_forms_sentence() {
    const std::vector<const ReportForm*> forms = experimental_forms();
    std::string sentence = "Report";
    for (std::size_t i = 0; i < forms.size(); ++i) {
        // Two forms read "Report as A, or as B", and three read "Report as A, as B, or as C".
        sentence += i == 0 ? " as " : i + 1 == forms.size() ? ", or as " : ", as ";
        sentence += forms[i]->description;
    }
    return sentence;
}

// Words filled into lines of at most kParagraphWidth columns.
constexpr std::size_t kParagraphWidth = 76;

std::string filled(const std::vector<std::string>& words) {
    std::string text;
    std::size_t line = 0;
    for (const std::string& word : words) {
        // The 1 is the space before the word: at column 70 a word of 5 letters ends at 76 and
        // stays, and one of 6 starts a new line. A word wider than the limit is not split but gets
        // a line of its own, and the check for line > 0 keeps it from leaving an empty line before
        // it.
        if (line > 0 && line + 1 + word.size() > kParagraphWidth) {
            text += "\n";
            line = 0;
        } else if (line > 0) {
            text += " ";
            ++line;
        }
        text += word;
        line += word.size();
    }
    return text + "\n";
}

std::vector<std::string> words_of(std::string_view text) {
    std::vector<std::string> words;
    std::size_t at = 0;
    while (at < text.size()) {
        // Without a further space find gives npos, which min turns into the end of the text. Then
        // at moves past the end and the loop stops.
        const std::size_t end = std::min(text.find(' ', at), text.size());
        // Runs of spaces give empty pieces, which are dropped here so that filled puts single
        // spaces between words.
        if (end > at) {
            words.emplace_back(text.substr(at, end - at));
        }
        at = end + 1;
    }
    return words;
}

// The paragraph of a help without the experimental options: how to enable
// them, and their names, as the option table has them.
std::string experimental_paragraph() {
    // Ends in the middle of a sentence, which the names and the final full stop complete.
    std::vector<std::string> words = words_of(
        "Experimental options are refused unless they are enabled: set " +
        std::string(kUnstableVariable) +
        "=1 in the environment and give -Z unstable-options, and --help lists them with their "
        "texts. They are");
    std::vector<std::string> names;
    if (!experimental_forms().empty()) {
        // --format is an ordinary option with some experimental values, so the loop below would
        // not find it.
        names.push_back("--format " + experimental_form_words());
    }
    for (const OptionDef& option : option_table()) {
        // The option that enables the others is left out, since the sentence above already tells
        // the reader to give it.
        if (!option.experimental || option.enables_experimental) {
            continue;
        }
        // This paragraph is written only when the options are not enabled, hence false.
        const OptionHelp help = help_of(option, false);
        names.push_back("--" + std::string(option.long_name) +
                        (help.argument.empty() ? "" : " " + help.argument));
    }
    for (std::size_t i = 0; i < names.size(); ++i) {
        // Three names end in ",", " and" and "."; a single name gets only the full stop.
        const std::string after = i + 1 == names.size()   ? "."
                                  : i + 2 == names.size() ? " and"
                                                          : ",";
        // Splitting turns " and" into a word of its own and separates a name from its argument, so
        // a line may break at either place.
        std::vector<std::string> name = words_of(names[i] + after);
        words.insert(words.end(), name.begin(), name.end());
    }
    return filled(words);
}

std::string main_text(std::string_view program, bool experimental_enabled) {
    std::string text = "Usage: " + std::string(program) + " [OPTIONS] [FILTERS...]\n\nOptions:\n";
    for (const OptionDef& option : option_table()) {
        // An alias is accepted by the table but not shown, so it needs no entry here.
        if (!option.experimental && option.alias_of.empty()) {
            text += option_line(option, experimental_enabled);
        }
    }
    const std::string threads(kTestThreadsVariable);
    const std::string no_capture(kNoCaptureVariable);
    text +=
        "\n"
        "The FILTER string is tested against the name of every test; a test runs\n"
        "if its name contains any of the filters given (with --exact: if its name\n"
        "equals one of them). Without a filter every test runs.\n"
        "\n"
        "All tests run in parallel, each on a thread of its own, unless\n"
        "--test-threads is set to 1. Without --test-threads the environment\n"
        "variable " +
        threads +
        " gives the number of threads;\n"
        "without either, the number of processors available to the program does.\n"
        "\n"
        "Tests are started in alphabetical order of their names.\n"
        "\n"
        "The standard output and standard error of each test are captured and\n"
        "shown only for a failed test (or with --show-output), unless --no-capture\n"
        "is given or the environment variable " +
        no_capture +
        " is set to a\n"
        "value other than \"0\".\n"
        "\n"
        "Each run of the tool under test, and each wait for one started in the\n"
        "background, ends only when the tool does, unless the environment variable\n" +
        std::string(kToolTimeoutVariable) +
        " sets a limit: a positive number of seconds\n"
        "(fractions allowed). A run over the limit is stopped, with the processes it\n"
        "started, and its test fails with a message that names the limit.\n";
    return text;
}

}  // namespace

// The call with two arguments picks the overload below with its default tool path, so this does
// not call itself.
std::string help_text(std::string_view program) { return help_text(program, false); }

std::string help_text(std::string_view program, bool experimental_enabled,
                      std::string_view tool_path) {
    std::string text = main_text(program, experimental_enabled);
    if (!tool_path.empty()) {
        text += "\nThe tool under test is the one this program was built with:\n    " +
                std::string(tool_path) + "\nIts path is fixed when the program is built; " +
                std::string(kToolPathVariable) +
                " in the\nenvironment of a run does not change it (a run warns when it names\n"
                "another file).\n";
    }
    // From here on the two kinds of help differ: the ordinary one ends with the paragraph of
    // names.
    if (!experimental_enabled) {
        return text + "\n" + experimental_paragraph();
    }
    text += "\nExperimental options (enabled by " + std::string(kUnstableVariable) +
            "=1 with -Z unstable-options):\n";
    for (const OptionDef& option : option_table()) {
        // Unlike in that paragraph, the enabling option is included in this list.
        if (option.experimental) {
            text += option_line(option, true);
        }
    }
    if (!experimental_forms().empty()) {
        // Goes straight to the overload that takes texts, because the table's own entry for
        // --format describes all its forms and is already in the main list.
        text +=
            option_line("format", '\0', experimental_form_words(), experimental_forms_sentence());
    }
    return text;
}

}  // namespace harness
