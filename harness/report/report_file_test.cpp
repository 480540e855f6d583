// A document written to a file beside the console: the file holds exactly
// what the same form writes on standard output, for a whole run and for an
// interrupted one, and appears only when the run ends.
#include "harness/report/report_file.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "harness/report/json_report.hpp"
#include "harness/report/junit_report.hpp"
#include "harness/report/sample_run_testing.hpp"
#include "test_support/file_text.hpp"
#include "test_support/scratch_folder.hpp"

namespace harness {
namespace {

using report_testing::SampleRun;

class ReportFiles : public test_support::ScratchFolderTest {
protected:
    // A file in the scratch folder, as the options and messages name it.
    std::string path(const std::string& name) const {
        return ScratchFolderTest::path(name).string();
    }

    // What the form writes on standard output for the same sample run.
    static std::string on_standard_output(DocumentForm form, bool interrupted) {
        std::stringbuf out;
        std::stringbuf err;
        ConsoleSink sink(out, err);
        std::optional<JunitReport> junit;
        std::optional<JsonReport> json;
        RunListener* report = nullptr;
        if (form == DocumentForm::junit) {
            report = &junit.emplace(sink, local_hostname());
        } else {
            report = &json.emplace(sink);
        }
        SampleRun run(*report);
        interrupted ? run.interrupt() : run.run_to_the_end();
        return out.str();
    }
};

TEST_F(ReportFiles, HoldWhatStandardOutputWouldWhenTheRunEndsOrIsInterrupted) {
    for (const DocumentForm form : {DocumentForm::junit, DocumentForm::json}) {
        for (const bool interrupted : {false, true}) {
            SCOPED_TRACE(std::string(form == DocumentForm::junit ? "junit" : "json") +
                         (interrupted ? ", interrupted" : ", whole run"));
            const std::string file = path("report");
            std::filesystem::remove(file);
            ReportFile report({form, file, "--output-x"});
            SampleRun run(report);
            EXPECT_FALSE(std::filesystem::exists(file)) << "written before the run ended";
            interrupted ? run.interrupt() : run.run_to_the_end();
            ASSERT_TRUE(report.close().ok()) << report.close().error().message();
            // The times and the hostname are the sample's, so the bytes agree.
            EXPECT_EQ(test_support::read_file(file), on_standard_output(form, interrupted));
        }
    }
}

TEST_F(ReportFiles, AnUnwritablePathIsRefusedWithoutMakingAnything) {
    const std::string file = path("missing/report.xml");
    const auto refused = ReportFile::check({DocumentForm::junit, file, "XML_OUTPUT_FILE"});
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message(), "cannot write the JUnit report to '" + file +
                                             "' (named by XML_OUTPUT_FILE): No such file or "
                                             "directory");
    const auto folder = ReportFile::check({DocumentForm::json, path(""), "--output-json"});
    ASSERT_FALSE(folder.ok());
    EXPECT_EQ(folder.error().message(), "cannot write the JSON report to '" + path("") +
                                            "' (named by --output-json): Is a directory");
    EXPECT_TRUE(std::filesystem::is_empty(path("")));

    // A folder that goes away before the run ends: the file cannot be made,
    // and close() says so.
    std::filesystem::create_directory(path("gone"));
    ReportFile report({DocumentForm::junit, path("gone/report.xml"), "--output-junit"});
    std::filesystem::remove(path("gone"));
    SampleRun(report).run_to_the_end();
    ASSERT_FALSE(report.close().ok());
    EXPECT_NE(report.close().error().message().find("cannot write the JUnit report to '" +
                                                    path("gone/report.xml") +
                                                    "' (named by --output-junit)"),
              std::string::npos)
        << report.close().error().message();
}

}  // namespace
}  // namespace harness
