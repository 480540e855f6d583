/*
 * Runs one table of texts through the three escapers, so that a row shows side by side what each
 * of them changes and what it leaves alone.
 */
#include "harness/text/github_text.hpp"

#include <gtest/gtest.h>

#include <string>

namespace harness {
namespace {

struct EscapeCase {
    std::string text;
    std::string data;      // workflow_data
    std::string property;  // workflow_property
    std::string cell;      // markdown_cell
};

// CRLF is two escapes in a command but a single <br> in a cell. In the last cell but one, the
// backslash doubles and the pipe gains its own, so \| becomes \\\|.
const EscapeCase kCases[] = {
    {"plain text", "plain text", "plain text", "plain text"},
    // A percent sign first, so that an escape is not escaped twice.
    {"100% %0A", "100%25 %250A", "100%25 %250A", "100% %0A"},
    {"a\nb\r\nc\rd", "a%0Ab%0D%0Ac%0Dd", "a%0Ab%0D%0Ac%0Dd", "a<br>b<br>c<br>d"},
    {"file.cpp:12,title=x::y", "file.cpp:12,title=x::y", "file.cpp%3A12%2Ctitle=x%3A%3Ay",
     "file.cpp:12,title=x::y"},
    {"a | b \\| c", "a | b \\| c", "a | b \\| c", "a \\| b \\\\\\| c"},
    {"", "", "", ""},
};

TEST(GithubText, EscapesWhatEndsACommandOrACell) {
    for (const EscapeCase& c : kCases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(workflow_data(c.text), c.data);
        EXPECT_EQ(workflow_property(c.text), c.property);
        EXPECT_EQ(markdown_cell(c.text), c.cell);
    }
}

}  // namespace
}  // namespace harness
