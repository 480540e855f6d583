// The table of report forms as the run reads it: each entry's word is taken
// by --format, and the report it makes is the one its word names, written to
// the run's console.
#include "harness/report/report_form.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "harness/cli/option_parser.hpp"
#include "harness/cli/option_table.hpp"
#include "harness/report/console_report.hpp"
#include "harness/report/json_report.hpp"
#include "harness/report/junit_report.hpp"
#include "harness/report/sample_run_testing.hpp"

namespace harness {
namespace {

using report_testing::SampleRun;

// What a sample run leaves on standard output through `report`.
std::string written_by(const std::function<std::unique_ptr<RunListener>(ConsoleSink&)>& make) {
    std::stringbuf out;
    std::stringbuf err;
    ConsoleSink sink(out, err);
    const std::unique_ptr<RunListener> report = make(sink);
    SampleRun(*report).run_to_the_end();
    return out.str();
}

TEST(ReportFormTable, EachFormIsTakenByFormatAndMakesTheReportItsWordNames) {
    const RunSettings settings{.concurrency = 2, .capture = true, .color = false};
    const ReportStyle style{.color = false, .show_output = false, .serial = false};
    using Make = std::function<std::unique_ptr<RunListener>(ConsoleSink&)>;
    const std::map<std::string, Make> expected = {
        {"pretty",
         [&](ConsoleSink& sink) { return make_console_report(ConsoleForm::pretty, sink, style); }},
        {"terse",
         [&](ConsoleSink& sink) { return make_console_report(ConsoleForm::terse, sink, style); }},
        {"json", [](ConsoleSink& sink) { return std::make_unique<JsonReport>(sink); }},
        {"junit",
         [](ConsoleSink& sink) { return std::make_unique<JunitReport>(sink, local_hostname()); }},
    };
    ASSERT_EQ(report_forms().size(), expected.size()) << "a form without a case here";
    for (const ReportForm& form : report_forms()) {
        SCOPED_TRACE(form.word);
        const std::string word(form.word);
        std::vector<std::string> args = {"--format", word};
        if (form.experimental) {
            args.insert(args.begin(), {"-Z", "unstable-options"});
        }
        const auto parsed = parse_options(args, form.experimental);
        ASSERT_TRUE(parsed) << parsed.error().message();
        EXPECT_EQ(parsed.value().format, form.word);
        EXPECT_EQ(find_report_form(word), &form);
        ASSERT_TRUE(expected.contains(word));
        const std::string made = written_by(
            [&](ConsoleSink& sink) { return make_report(parsed.value(), settings, sink); });
        EXPECT_FALSE(made.empty());
        EXPECT_EQ(made, written_by(expected.at(word)));
        EXPECT_EQ(machine_read(form.word), form.document);
    }
}

// A document form names the option that writes the same document to a file,
// which the --annotations refusal points to.
TEST(ReportFormTable, EachDocumentFormNamesAnOptionOfTheTable) {
    for (const ReportForm& form : report_forms()) {
        if (!form.document) {
            continue;
        }
        SCOPED_TRACE(form.word);
        ASSERT_TRUE(form.file_option.starts_with("--"));
        const std::string_view name = form.file_option.substr(2);
        bool known = false;
        for (const OptionDef& option : option_table()) {
            known = known || (option.long_name == name && option.takes_argument());
        }
        EXPECT_TRUE(known) << form.file_option;
    }
    EXPECT_FALSE(find_report_form("unknown"));
}

}  // namespace
}  // namespace harness
