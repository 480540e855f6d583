// The words and formats written into replay.sh, read back by real shells:
// every byte must come back exactly, and none may run as code.
#include "harness/text/shell_text.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "process/command.hpp"
#include "process/temp_dir.hpp"

namespace harness {
namespace {

using namespace std::string_literals;

// The shells a developer may run the script with; those not installed here
// are left out.
std::vector<std::string> shells() {
    std::vector<std::string> found;
    for (const char* shell : {"/bin/sh", "/bin/dash", "/bin/bash"}) {
        if (std::filesystem::exists(shell)) {
            found.emplace_back(shell);
        }
    }
    return found;
}

// A shell that cannot be run is recorded as a failure and gives an empty Output, so the caller
// carries on with its own comparisons.
process::Output run_script(const std::string& shell, const std::string& script) {
    auto run = process::Command(shell).args({"-c", script}).output();
    EXPECT_TRUE(run.ok()) << (run.ok() ? "" : run.error().message());
    return run.ok() ? std::move(run).value() : process::Output{};
}

// Arguments and input a hostile tool or test might hand over: quotes,
// expansions, command substitutions, globs, line feeds, control bytes and
// bytes that are not UTF-8.
const std::vector<std::string> kHostile = {
    "plain",
    "",
    "it's",
    "'",
    "''\\''",
    "$(touch pwned)",
    "`touch pwned`",
    "${HOME:?x}",
    "$HOME",
    "a b\tc\nd",
    "\n",
    "*",
    "-n",
    "%s%d%%\\n",
    "\\0\\x41\\101",
    "\x1b[31mred\x1b[0m",
    "\xff\xfe\x80",
    "\u202Eevil",  // right-to-left override
    "caf\xc3\xa9",
    "end with newline\n\n",
};

TEST(ShellText, EveryByteComesBackThroughAPrintfFormat) {
    std::string all;
    // The counter is an int because an unsigned char would wrap to 0 before reaching 256 and the
    // loop would not end.
    for (int byte = 0; byte < 256; ++byte) {
        all += static_cast<char>(byte);
    }
    std::vector<std::string> inputs = kHostile;
    inputs.push_back(all);
    // The s suffix keeps the NULs; as a plain literal this would end at the first one and be
    // empty.
    inputs.push_back("\0\0x\0"s);
    for (const std::string& shell : shells()) {
        for (const std::string& input : inputs) {
            SCOPED_TRACE(shell + " " + ::testing::PrintToString(input));
            const std::string format = printf_format(input);
            // Printable ASCII also means no NUL, which could not be passed to the shell inside the
            // -c argument.
            EXPECT_TRUE(printable_ascii(format)) << format;
            // The shell removes the quotes before printf sees the format, so the input -n would be
            // taken for an option without the two dashes.
            const process::Output run = run_script(shell, "printf -- " + format);
            EXPECT_EQ(run.stderr_bytes, "");
            EXPECT_EQ(run.stdout_bytes, input);
        }
    }
}

TEST(ShellText, SingleQuotedWordsComeBackAsOneArgumentEach) {
    // printf uses its format again for each further argument, so the words a and b print [a][b]. A
    // word that was split, dropped or expanded would change the brackets or what is in them.
    std::string script = "printf '[%s]'";
    std::string expected;
    for (const std::string& word : kHostile) {
        script += " " + quoted_for_shell(word);
        expected += "[" + word + "]";
    }
    // The folder where a hostile word that ran would have made its file.
    auto scratch = process::TempDir::create();
    ASSERT_TRUE(scratch.ok()) << scratch.error().message();
    // The hostile words name their file without a folder, so a touch that did run would leave
    // pwned in this scratch folder.
    const std::string probe = "cd " + quoted_for_shell(scratch.value().path().string()) + " && ";
    for (const std::string& shell : shells()) {
        SCOPED_TRACE(shell);
        // ls prints nothing for an empty folder, so the output is the bracketed words alone; a
        // file made by a word would add its name and break the comparison.
        const process::Output run = run_script(shell, probe + script + " && ls -A");
        EXPECT_EQ(run.stderr_bytes, "");
        EXPECT_EQ(run.stdout_bytes, expected);
    }
}

TEST(ShellText, VisibleTextHidesNothing) {
    struct Case {
        std::string bytes;
        std::string shown;
    };
    // The literal with the C1 control is in two pieces because a C++ hex escape takes every hex
    // digit that follows: written as one, the 3 and 1 of 31m would join \x9b.
    const Case cases[] = {
        {"plain text\nsecond line\n", "plain text\nsecond line\n"},
        {"\x1b[31m", "\\x1B[31m"},
        {"tab\there\r\n", "tab\\x09here\\x0D\n"},
        {"nul\0end"s, "nul\\x00end"},
        {"back\\slash \\x1B", "back\\\\slash \\\\x1B"},
        {"bad \xff\xfe utf-8", "bad \\xFF\\xFE utf-8"},
        {"caf\xc3\xa9 \xe2\x9c\x93", "caf\xc3\xa9 \xe2\x9c\x93"},
        // Characters that reorder or hide text, and C1 controls.
        {"\u202Eevil", "\\xE2\\x80\\xAEevil"},
        {"zero\xe2\x80\x8bwidth", "zero\\xE2\\x80\\x8Bwidth"},
        {"\xc2\x9b"
         "31m",
         "\\xC2\\x9B31m"},
        {"\x7f", "\\x7F"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.bytes));
        EXPECT_EQ(visible_text(c.bytes), c.shown);
    }
    EXPECT_EQ(visible_line("two\nlines"), "two\\x0Alines");
}

TEST(ShellText, ShownWordsReadBackInBash) {
    EXPECT_EQ(shown_word("poll"), "poll");
    EXPECT_EQ(shown_word("--setup"), "--setup");
    EXPECT_EQ(shown_word("two words"), "'two words'");
    EXPECT_EQ(shown_word("it's"), "'it'\\''s'");
    EXPECT_EQ(shown_word(""), "''");
    // The line feed and ESC force the $'...' form, in which the quote and the backslash each take
    // a backslash and the two control bytes become hex.
    EXPECT_EQ(shown_word("a\nb'\\\x1b"), "$'a\\x0Ab\\'\\\\\\x1B'");
    // Only bash is asked here, as a plain POSIX shell need not know $'...'. The expectations above
    // have already run when the rest is skipped.
    if (!std::filesystem::exists("/bin/bash")) {
        GTEST_SKIP() << "no bash to read $'...' back";
    }
    std::string script = "printf '[%s]'";
    std::string expected;
    for (const std::string& word : kHostile) {
        const std::string shown = shown_word(word);
        // No raw control byte may be left in the shown word. The cast keeps the bytes of a visible
        // é, negative where char is signed, from being counted as controls.
        EXPECT_EQ(
            std::count_if(shown.begin(), shown.end(),
                          [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }),
            0)
            << shown;
        script += " " + shown_word(word);
        // The original word is expected, not the shown one, so bash has to undo each of the three
        // forms exactly.
        expected += "[" + word + "]";
    }
    const process::Output run = run_script("/bin/bash", script);
    EXPECT_EQ(run.stderr_bytes, "");
    EXPECT_EQ(run.stdout_bytes, expected);
}

}  // namespace
}  // namespace harness
