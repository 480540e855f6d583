// Bytes written into a POSIX shell script so that the shell hands them back
// exactly, and bytes shown to a person so that nothing in them is hidden or
// acts on the terminal. No byte of the input is ever read by a shell as code.
#pragma once

#include <string>
#include <string_view>

namespace harness {

// `bytes` (no NUL) as one shell word in single quotes: a single quote becomes
// '\'' and every other byte stands as it is.
std::string quoted_for_shell(std::string_view bytes);

// A printf format in single quotes that prints exactly `bytes`, NUL included
// (after "printf --", as a format may begin with a dash):
// printable ASCII stands as it is but for ', \ and %, every other byte is a
// three-digit octal escape, and % is %%. The script stays printable ASCII
// whatever the bytes are.
std::string printf_format(std::string_view bytes);

// The same without the quotes, for a format built of several pieces.
std::string printf_escaped(std::string_view bytes);

// Whether every byte is printable ASCII (space to tilde).
bool printable_ascii(std::string_view bytes);

// `bytes` for a person: printable UTF-8 and line feeds as they are, a
// backslash as \\, and every byte of anything else (control characters,
// bytes that are not UTF-8, invisible and direction-changing characters) as
// \xHH.
std::string visible_text(std::string_view bytes);

// The same on one line: a line feed as \x0A too, for a comment or a title.
std::string visible_line(std::string_view bytes);

// A word of a command line as a person reads it and a shell would take it:
// bare when it holds only plain characters, in single quotes when it is
// printable, and as $'...' with \xHH escapes when it is not.
std::string shown_word(std::string_view bytes);

}  // namespace harness
