// Text for GitHub Actions: its workflow commands ("::error file=F,line=L,
// title=T::message" on standard output) and the Markdown of a step summary.
#pragma once

#include <string>
#include <string_view>

namespace harness {

// A command's message, escaped as the workflow command syntax requires: `%`
// as %25, CR as %0D, LF as %0A, so that the whole message stays on one line.
std::string workflow_data(std::string_view text);

// A command's property value (file=, title=): escaped as workflow_data, and
// also `:` as %3A and `,` as %2C, which would otherwise end the value.
std::string workflow_property(std::string_view text);

// A Markdown table cell: `|` as \|, a backslash as \\, and each line break
// (LF, CR or CRLF) as <br>, so that the text stays within its cell and row.
std::string markdown_cell(std::string_view text);

}  // namespace harness
